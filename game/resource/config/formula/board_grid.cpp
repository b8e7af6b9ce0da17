// The six-sided board: a hexagon of hexagonal cells, rows 1 to 2y - 1 growing by one cell from x
// up to the middle row y and shrinking back to x. A cell is MAKE_POS(column, row).
#include <cstdlib>
#include <string>

#include "formula/formula.h"

namespace formula {

namespace {

// Far beyond any board the game lays out; keeps the cell list and the distance walk small.
constexpr int64 kMaxBoardSize = 1024;

void check_size(int64 n, const char* fn, const char* what) {
  if (n < 1 || n > kMaxBoardSize)
    throw ConfigError(std::string(fn) + ": board size " + what + " = " + std::to_string(n) + " is not in 1.." +
                      std::to_string(kMaxBoardSize));
}

int64 row_count(int64 y) { return 2 * y - 1; }
int64 row_length(int64 x, int64 y, int64 r) { return r <= y ? x + r - 1 : x + 2 * y - r - 1; }
bool on_board(int64 c, int64 r, int64 x, int64 y) {
  return r >= 1 && r <= row_count(y) && c >= 1 && c <= row_length(x, y, r);
}

struct Cell {
  int64 c, r;
};

Cell read_cell(const Value& pos, const char* fn) {
  if (!pos.is_whole_range()) throw ConfigError(std::string(fn) + ": a cell must be a number, got " + pos.type_name());
  auto [c, r] = READ_POS(pos.integer());
  return {c, r};
}

[[noreturn]] void off_board(const char* fn, Cell a) {
  throw ConfigError(std::string(fn) + ": cell (" + std::to_string(a.c) + ", " + std::to_string(a.r) +
                    ") is off the board");
}

}  // namespace

Value CREATE_SIX_POS_LIST(int64 x, int64 y) {
  check_size(x, "CREATE_SIX_POS_LIST", "x");
  check_size(y, "CREATE_SIX_POS_LIST", "y");
  auto rows = Table::make();
  for (int64 r = 1; r <= row_count(y); ++r) {
    auto row = Table::make();
    for (int64 c = 1; c <= row_length(x, y, r); ++c) row->push(Value(MAKE_POS(c, r)));
    rows->push(Value(row));
  }
  return Value(rows);
}

Value GET_SIX_POS_NEIGH(const Value& pos, int64 mid_x, int64 mid_y) {
  check_size(mid_x, "GET_SIX_POS_NEIGH", "mid_x");
  check_size(mid_y, "GET_SIX_POS_NEIGH", "mid_y");
  const auto [c, r] = read_cell(pos, "GET_SIX_POS_NEIGH");
  if (!on_board(c, r, mid_x, mid_y)) off_board("GET_SIX_POS_NEIGH", {c, r});
  // The row below is longer up to the middle row, so there the diagonal lies to the right; the
  // row above is shorter below the middle row, so there the diagonal lies to the left.
  const Cell candidates[] = {
      {c + 1, r},
      {c - 1, r},
      {c, r + 1},
      {c, r - 1},
      {r + 1 <= mid_y ? c + 1 : c - 1, r + 1},
      {r - 1 < mid_y ? c - 1 : c + 1, r - 1},
  };
  auto out = Table::make();
  for (const Cell& n : candidates)
    if (on_board(n.c, n.r, mid_x, mid_y)) out->push(Value(MAKE_POS(n.c, n.r)));
  return Value(out);
}

int64 CALC_SIX_POS_LEN(const Value& pos_a, const Value& pos_b, int64 mid_y) {
  check_size(mid_y, "CALC_SIX_POS_LEN", "mid_y");
  const Cell a0 = read_cell(pos_a, "CALC_SIX_POS_LEN");
  const Cell b0 = read_cell(pos_b, "CALC_SIX_POS_LEN");
  // Without the board's width only the rows and the first column can be checked.
  for (const Cell& p : {a0, b0})
    if (p.r < 1 || p.r > row_count(mid_y) || p.c < 1) off_board("CALC_SIX_POS_LEN", p);
  if (a0.c == b0.c) return std::llabs(a0.r - b0.r);
  if (a0.r == b0.r) return std::llabs(a0.c - b0.c);

  // Walk from the lower cell (larger row) up towards the other, one row a step, until the walker
  // shares the other's row or column.
  const Cell a = a0.r > b0.r ? a0 : b0;
  const Cell b = a0.r > b0.r ? b0 : a0;
  Cell w = a;
  int64 steps = 0;
  while (steps < a.r) {
    if (a.c > b.c) {
      if (w.r <= mid_y) --w.c;
    } else {
      if (w.r > mid_y) ++w.c;
    }
    --w.r;
    ++steps;
    if (w.r == b.r || w.c == b.c) break;
  }
  return steps + (w.r == b.r ? std::llabs(w.c - b.c) : w.r - b.r);
}

static void register_board_grid(Registrar& r) {
  REGISTER_RULE(r, CREATE_SIX_POS_LIST);
  REGISTER_RULE(r, GET_SIX_POS_NEIGH);
  REGISTER_RULE(r, CALC_SIX_POS_LEN);
}
static FORMULA_FAMILY(register_board_grid);

}  // namespace formula
