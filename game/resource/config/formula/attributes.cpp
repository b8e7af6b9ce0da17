// Hero and companion-pet attributes, fight points and the companion pet's aptitude roll.
#include "formula/attributes.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/support.h"
#include "host/growth_services.h"

namespace formula {

namespace {

using rules::need_num;
using rules::need_num_or;

// The fourteen attributes in fight-point order; the first six are the growing ones.
enum Attr { ATTACK, MAGIC_ATTACK, DEFENSE, MAGIC_DEFENSE, MAX_HP, SPEED, kGrowing, kAttrs = 14 };
// Indexed by Attr, so the first six names must stay in the order of the enum. Loops elsewhere rely
// on position too: i < MAX_HP picks the four attack and defense values, i < kGrowing the growing
// ones.
constexpr const char* kAttrNames[kAttrs] = {"attack", "magic_attack", "defense",        "magic_defense", "max_hp",
                                            "speed",  "critical",     "critical_value", "hit_value",     "un_critical",
                                            "effect", "resist",       "dodge",          "ductility"};
// The trace line lists the final values in this order.
constexpr int kTraceOrder[kAttrs] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 9, 10, 11, 13};

struct AttrKeys {
  std::array<Key, kAttrs> name, per, lv;
};
// Builds the keys once, on first use, and shares them afterwards. Index 0 yields attack,
// attack_per and attack_lv, so the three arrays are read with the same Attr index.
const AttrKeys& keys() {
  static const AttrKeys k = [] {
    AttrKeys k;
    for (int i = 0; i < kAttrs; ++i) {
      std::string n = kAttrNames[i];
      k.name[i] = Key(n);
      k.per[i] = Key(n + "_per");
      k.lv[i] = Key(n + "_lv");
    }
    return k;
  }();
  return k;
}

using Finals = std::array<double, kAttrs>;

// Being noreturn, it lets a checking function end on a call to bad without a return value after
// it.
[[noreturn]] void bad(const std::string& what) { throw ConfigError(what); }

// The attribute formulas name the value and add this when it is not a number.
constexpr std::string_view kNaN = ": not a number";
// The reference shares the caller's table rather than copying it, so writing through it changes
// the original. gather duplicates the rune table for this reason.
TableRef need_table(const Value& v, const std::string& what) {
  if (!v.is_table()) bad(what + ": not a table");
  return v.table_ref();
}
// An absent bonus counts as 0, but one that is present and not a number raises an error naming its
// key.
double bonus(const TableRef& t, Key k) { return need_num_or(t->get(k), 0, "bonus " + k.str(), kNaN); }

GrowthServices& growth_services() { return host::service(ctx().growth, "growth services"); }
// The member name is also passed as text, so the name given to host::service always matches the
// field being read.
#define GROWTH(name) host::service(growth_services().name, #name)

// Reads MONSTER_D from the context itself, while fight_point_weights reads the MONSTER_D of the
// growth services. They are separate fields serving different calls.
TableRef class_template(const Value& class_id) {
  return need_table(host::service(ctx().MONSTER_D, "MONSTER_D").get_monster_info(class_id), "class template");
}
TableRef fight_point_weights(const Value& class_id) {
  return need_table(GROWTH(MONSTER_D).get_fight_point_attribs(class_id), "fight point weights");
}
// Needs a numeric weight for all fourteen attributes: a weight table lacking even one raises
// ConfigError instead of counting it as 0.
double weighted_sum(const Finals& v, const TableRef& weights) {
  double s = 0;
  for (int i = 0; i < kAttrs; ++i) s += v[i] * need_num(weights->get(keys().name[i]), "fight point weight", kNaN);
  return s;
}
double skills_point(const Value& level, const TableRef& tmpl) {
  return need_num(host::service(ctx().SKILL_D, "SKILL_D").get_skills_point(level, tmpl), "skill fight points", kNaN);
}

// Talent id -> level: each talent adds its configured add_f_s per level.
double talent_points(const Value& innate) {
  TableRef m = need_table(innate, "talent levels");
  Value config;
  bool fetched = false;
  double s = 0;
  m->each([&](const Value& id, const Value& level) {
    // Entries whose id or level is zero, negative or not a number add nothing.
    if (id.num_or(0) <= 0 || level.num_or(0) <= 0) return;
    // The configuration is fetched at the first usable talent and reused for the rest, so a hero
    // without talents never asks for it.
    if (!fetched) config = GROWTH(SKILL_TF_D).get_config(), fetched = true;
    Value entry = config.get(id);
    // A talent without a configuration entry is passed over. With add_f_s 50, a talent at level 3
    // adds 150.
    if (entry.is_table()) s += need_num_or(entry.get("add_f_s"_k), 0, "talent add_f_s", kNaN) * level.num_or(0);
  });
  return s;
}

// The active rune suit's fight points, when the suit has a configuration entry.
double suit_points(const Value& suit_id) {
  // No suit, or an id of 0 or below, ends here before the rune service is asked.
  if (need_num_or(suit_id, 0, "rune suit id", kNaN) <= 0) return 0;
  Value entry = GROWTH(RUNE_D).get_suit_attrib_config(suit_id);
  if (entry.is_nil()) return 0;
  // Once an entry exists it must be a table with a numeric add_f_s; only a wholly missing entry
  // counts as 0.
  return need_num(need_table(entry, "rune suit configuration")->get("add_f_s"_k), "rune suit add_f_s", kNaN);
}

Hero* need_hero_ob(Hero* ob, const char* fn) {
  if (!ob) bad(std::string(fn) + ": not a hero");
  return ob;
}

// ---- hero growing attributes ----

double hero_attrib(Hero* ob, int x, const char* fn) {
  need_hero_ob(ob, fn);
  const AttrKeys& k = keys();
  Value id = ob->query("id"_k), level = ob->query("level"_k), star = ob->query("star"_k);
  TableRef tmpl = class_template(id);
  double base = need_num(tmpl->get(k.name[x]), "template " + k.name[x].str(), kNaN);
  TableRef breakthrough = need_table(GROWTH(HERO_BREAKTHROUGH_D).get_pet_activate_attrib(ob), "breakthrough bonuses");
  // The breakthrough bonus joins the base value, so neither level nor stars multiply it. An
  // attribute without such a bonus keeps the template value.
  if (Value b = breakthrough->get(k.name[x]); !b.is_nil()) base += need_num(b, "breakthrough " + k.name[x].str(), kNaN);
  double growth = need_num(tmpl->get(k.lv[x]), "template " + k.lv[x].str(), kNaN);
  HeroTemplateService& monsters = GROWTH(MONSTER_D);
  // Star value and star base may both be missing and then count as 0, which leaves plain base plus
  // growth times level.
  double star_value = need_num_or(monsters.get_star_value(id, star), 0, "star value", kNaN);
  double star_base_v =
      need_num_or(monsters.get_star_base_attrib(id, star, Value(k.name[x])), 0, "star base value", kNaN);
  return CLAC_HERO_ATTRIB_EQUATION(base, growth, need_num(level, "hero level", kNaN), star_value, star_base_v);
}

// ---- final hero values ----

struct HeroBonuses {
  Hero* hero;
  Value class_id;
  // Filled by gather: R holds rune bonuses with the skin bonuses added in, T talents, B
  // breakthrough, F friendliness and A artifacts. tmpl is the class template, which supplies the
  // non-growing attributes.
  TableRef R, T, B, F, A, tmpl;
  // The suit id returned together with the rune bonuses. It is kept unchecked until suit_points
  // reads it.
  Value S;
};

Hero* need_hero(const Value& pet, const char* fn) {
  // The object test comes before the cast, so a nil or plain value ends in the error below rather
  // than in as<Hero>.
  Hero* h = is_object(pet) ? pet.as<Hero>() : nullptr;
  if (!h || !h->is_pet()) bad(std::string(fn) + ": not a hero");
  return h;
}

// Collects every bonus source in one pass, so the final_ functions read the same snapshot for each
// attribute. The rune service gives two results, the bonuses and the suit id.
HeroBonuses gather(const Value& pet, const char* fn) {
  HeroBonuses b;
  b.hero = need_hero(pet, fn);
  b.class_id = b.hero->query("id"_k);
  GrowthServices& g = growth_services();
  auto [rune, suit] = host::service(g.RUNE_D, "RUNE_D").calc_pet_rune_attrib_value(b.hero);
  TableRef returned = need_table(rune, "rune bonuses");
  b.S = suit;
  b.T = need_table(host::service(g.SKILL_TF_D, "SKILL_TF_D").calc_pet_tf_attrib_value(b.hero), "talent bonuses");
  b.B = need_table(host::service(g.HERO_BREAKTHROUGH_D, "HERO_BREAKTHROUGH_D").get_pet_activate_attrib(b.hero),
                   "breakthrough bonuses");
  b.F = need_table(host::service(g.PET_FRIENDLY_D, "PET_FRIENDLY_D").get_pet_friendly_attrib(b.hero),
                   "friendliness bonuses");
  Value artifact = host::service(g.ARTIFACT_D, "ARTIFACT_D").get_pet_af_attrib_values(b.hero);
  // Artifacts are the one source allowed to answer nil; an empty table then makes each artifact
  // bonus read as 0. The other sources must return a table.
  b.A = artifact.is_nil() ? Table::make() : need_table(artifact, "artifact bonuses");
  b.tmpl = class_template(b.class_id);
  TableRef skin = need_table(host::service(g.HERO_SKIN_D, "HERO_SKIN_D").get_pet_skin_attribs(b.hero), "skin bonuses");
  // Into a copy: a rune service that keeps its table would otherwise see the skins pile up.
  b.R = dup(returned);
  // Skin bonuses are added key by key, and a key the runes lack starts from 0. A skin's attack_per
  // therefore acts exactly like a rune's percentage in final_growing.
  skin->each([&](const Value& k, const Value& v) {
    b.R->set(k, Value(need_num_or(b.R->get(k), 0, "rune bonus", kNaN) + need_num(v, "skin bonus", kNaN)));
  });
  return b;
}

// Breakthrough bonuses in B are left out here; hero_attrib already counts that source in the base
// value, so adding them again could count them twice.
double final_growing(const HeroBonuses& b, int x) {
  const AttrKeys& k = keys();
  Key n = k.name[x];
  double v = need_num(b.hero->query_attrib(n), "hero " + n.str(), kNaN);
  // Speed takes flat bonuses only, and percentage keys for it are not read.
  if (x == SPEED) return v + bonus(b.R, n) + bonus(b.F, n) + bonus(b.A, n) + bonus(b.T, n);
  // Rune and talent percentages are summed before they multiply, and flat bonuses are added
  // afterwards unscaled. A value of 1000 with 10 and 5 percent becomes 1150; flat bonuses of 50
  // then make it 1200.
  return v * (1 + bonus(b.R, k.per[x]) / 100 + bonus(b.T, k.per[x]) / 100) + bonus(b.R, n) + bonus(b.F, n) +
         bonus(b.T, n) + bonus(b.A, n);
}

// Starts from the class template rather than the hero's own attribute, and includes the
// breakthrough bonuses that final_growing leaves out. There is no percentage part.
double final_secondary(const HeroBonuses& b, int y) {
  Key n = keys().name[y];
  return need_num(b.tmpl->get(n), "template " + n.str(), kNaN) + bonus(b.R, n) + bonus(b.B, n) + bonus(b.F, n) +
         bonus(b.T, n) + bonus(b.A, n);
}

// ---- fight points of an attribute record ----

struct RecordForm {
  // When true, rune_info is applied to the record's values and the remaining attributes come from
  // the class template. When false, the record's numbers are taken as final.
  bool grade;
  const char* bad_format;
  const char* bad_data;
};

// Talent stages open at the configured levels; the walk stops at the first one not yet reached.
double stage_points(const Value& level) {
  // Without a configured stage list no stage counts and the result is 0.
  Value stages = GROWTH(EXTRA_CONFIG_D).get_config_by_field("skill_tf", "level_stage");
  if (!stages.is_table()) return 0;
  double lv = need_num(level, "level", kNaN);
  int64 count = 0;
  for (int64 i = 1;; ++i) {
    Value entry = stages.get(i);
    // Stage levels have to ascend, since the first one above the hero's level ends the walk. With
    // stages at 20, 40 and 60, level 45 opens two and yields 400.
    if (entry.is_nil() || lv < need_num(entry, "talent stage level", kNaN)) break;
    count = i;
  }
  return double(count * 200);
}

Value record_fight_point(const Value& pet_info, const RecordForm& form) {
  TableRef info = need_table(pet_info, "pet_info");
  // A record carrying p_list is traced as badly formatted and scores 0, even if it also has num.
  if (info->get("p_list"_k)) {
    trace(form.bad_format);
    return 0;
  }
  // A score already stored in the record is returned as it stands, without reading id, level or
  // any attribute.
  if (Value num = info->get("num"_k)) return num;
  Value class_id = info->get("id"_k);
  // Records may name their class as id or as class_id; id takes precedence.
  if (!class_id) class_id = info->get("class_id"_k);
  Value level = info->get("level"_k);
  if (!class_id || !level) {
    trace(form.bad_data);
    return 0;
  }
  const AttrKeys& k = keys();
  TableRef tmpl = class_template(class_id);
  double base = need_num_or(tmpl->get("fight_score"_k), 0, "template fight_score", kNaN);

  Finals v{};
  if (!form.grade) {
    // Attributes the record lacks count as 0 in this form, while the grade form raises an error
    // for a missing one.
    for (int i = 0; i < kAttrs; ++i) v[i] = need_num_or(info->get(k.name[i]), 0, "pet_info " + k.name[i].str(), kNaN);
  } else {
    TableRef R = need_table(info->get("rune_info"_k), "pet_info rune_info");
    // The four attack and defense values take the rune percentage and then the flat bonus: 1000
    // with 10 percent and 50 flat becomes 1150. max_hp and speed are used as recorded, and the
    // rest are template value plus flat rune bonus.
    for (int i = 0; i < kAttrs; ++i) {
      Key n = k.name[i];
      if (i < MAX_HP)
        v[i] = need_num(info->get(n), "pet_info " + n.str(), kNaN) * (1 + bonus(R, k.per[i]) / 100) + bonus(R, n);
      else if (i < kGrowing)
        v[i] = need_num(info->get(n), "pet_info " + n.str(), kNaN);
      else
        v[i] = need_num(tmpl->get(n), "template " + n.str(), kNaN) + bonus(R, n);
    }
  }
  double attribs = weighted_sum(v, fight_point_weights(class_id));

  Value tf = info->get("tf"_k);
  // Without talent data the points are estimated from level alone through the talent stages; with
  // it, the actual talents are looked up and summed.
  double talents =
      !tf ? stage_points(level) : talent_points(GROWTH(SKILL_TF_D).get_innate_info_by_ob_or_id(class_id, tf));
  double suit = suit_points(info->get("rune_id"_k));
  double skills = skills_point(level, tmpl);
  // The parts are summed as fractions and floored once, then held at 0 so that negative bonuses
  // cannot give a negative score.
  return std::max<int64>(floor_int(base + attribs + talents + suit + skills), 0);
}

// ---- constant tables ----

struct Weight {
  const char* name;
  double value;
};
// Served only through FIGHT_POINT_ATTRIB_VALUE. The hero scores in this code take their weights
// from fight_point_weights, so a change here does not move them.
constexpr Weight kHeroWeights[] = {
    {"max_hp", 0.24},     {"attack", 0.7},    {"magic_attack", 0.7},   {"defense", 0.37},  {"magic_defense", 0.37},
    {"speed", 5.6},       {"critical", 8.4},  {"critical_value", 2.8}, {"hit_value", 9.6}, {"dodge", 9.6},
    {"un_critical", 8.4}, {"ductility", 2.8}, {"effect", 6.4},         {"resist", 6.4}};
// Used twice: CALC_POKEMON_FIGHT_POINT scores with it and FIGHT_POINT_POKEMON_ATTRIB_VALUE returns
// it, so a change reaches both.
constexpr Weight kPokemonWeights[] = {{"max_hp", 0.13},  {"attack", 0.85},        {"magic_attack", 0.85},
                                      {"defense", 0.24}, {"magic_defense", 0.24}, {"speed", 8.46}};
constexpr Weight kOctupleLv[] = {{"critical_lv", 0.0645}, {"critical_value_lv", 0.097}, {"hit_value_lv", 0.0626},
                                 {"dodge_lv", 0.05},      {"un_critical_lv", 0},        {"ductility_lv", 0.097},
                                 {"effect_lv", 0.075},    {"resist_lv", 0.0435}};

// Builds a new table on each call, so a caller that edits its result does not affect the constants
// or later callers.
template <std::size_t N>
TableRef weight_table(const Weight (&w)[N]) {
  TableRef t = Table::make();
  for (const Weight& e : w) t->set(Key(e.name), Value(e.value));
  return t;
}

// A name outside the table weighs 0 and so drops out of the score without an error.
double pokemon_weight(std::string_view name) {
  for (const Weight& e : kPokemonWeights)
    if (name == e.name) return e.value;
  return 0;
}

// ---- companion pets ----

struct PokemonKeys {
  const char* base;
  const char* lv;
  const char* gift;
};
// Rows are picked by Attr index, so they must follow the enum: row 4 belongs to MAX_HP and row 5
// to SPEED.
constexpr PokemonKeys kPokemonKeys[kGrowing] = {
    {"a_ori_v", "a_lv", "a_gift"},       {"m_a_ori_v", "m_a_lv", "m_a_gift"}, {"d_ori_v", "d_lv", "d_gift"},
    {"m_d_ori_v", "m_d_lv", "m_d_gift"}, {"m_h_ori_v", "m_h_lv", "m_h_gift"}, {"s_ori_v", "s_lv", "s_gift"}};

double pokemon_attrib(Pet* ob, int x, const char* fn) {
  if (!ob) bad(std::string(fn) + ": not a companion pet");
  const PokemonKeys& pk = kPokemonKeys[x];
  Value id = ob->query("id"_k), level = ob->query("level"_k);
  double gift = need_num(ob->query(Key(pk.gift)), std::string("companion pet ") + pk.gift, kNaN);
  TableRef cfg = need_table(GROWTH(POKEMON_D).get_pokemon_config(id), "companion-pet template");
  // Aptitude scales only the growth per level, not the base. Aptitude 1 gives a quarter of the
  // configured growth and 16, the highest the random roll assigns, gives all of it.
  double growth = need_num(cfg->get(Key(pk.lv)), pk.lv, kNaN) * (0.2 + gift * 0.05);
  return CLAC_POKEMON_ATTRIB_EQUATION(need_num(cfg->get(Key(pk.base)), pk.base, kNaN), growth,
                                      need_num(level, "companion pet level", kNaN));
}

int64 need_whole(const Value& v, const char* what) {
  double d = need_num(v, what, kNaN);
  // The bound keeps the number well inside the range where a double holds whole numbers exactly,
  // so the cast loses nothing. NaN fails the first test, since it is unequal to itself, and
  // infinity the second.
  if (d != std::floor(d) || std::fabs(d) > 1e15) bad(std::string(what) + ": not a whole number");
  return int64(d);
}

}  // namespace

// ---- rules ----

double CLAC_HERO_ATTRIB_EQUATION(double attrib_value, double attrib_value_lv, double hero_level, double star_value,
                                 double star_base_v) {
  // Stars raise the level growth and add a flat part of their own. Base 120, star base 40, growth
  // 10, level 30 and star value 0.5 give 160 + 10 * 30 * 1.5 = 610.
  return attrib_value + star_base_v + attrib_value_lv * hero_level * (1 + star_value);
}
// Each of these wrappers passes its own name, so an error tells which rule was called with
// something other than a hero.
double CLAC_HERO_ATTACK(Hero* ob) { return hero_attrib(ob, ATTACK, "CLAC_HERO_ATTACK"); }
double CLAC_HERO_MAGIC_ATTACK(Hero* ob) { return hero_attrib(ob, MAGIC_ATTACK, "CLAC_HERO_MAGIC_ATTACK"); }
double CLAC_HERO_DEFENSE(Hero* ob) { return hero_attrib(ob, DEFENSE, "CLAC_HERO_DEFENSE"); }
double CLAC_HERO_MAGIC_DEFENSE(Hero* ob) { return hero_attrib(ob, MAGIC_DEFENSE, "CLAC_HERO_MAGIC_DEFENSE"); }
double CLAC_HERO_MAX_HP(Hero* ob) { return hero_attrib(ob, MAX_HP, "CLAC_HERO_MAX_HP"); }
double CLAC_HERO_SPEED(Hero* ob) { return hero_attrib(ob, SPEED, "CLAC_HERO_SPEED"); }

double CLAC_POKEMON_ATTRIB_EQUATION(double attrib_value, double attrib_value_lv, double pokemon_level) {
  // Growth arrives already scaled by aptitude. Base 50 with growth 4 at level 20 gives 130.
  return attrib_value + attrib_value_lv * pokemon_level;
}
double CLAC_POKEMON_ATTACK(Pet* ob) { return pokemon_attrib(ob, ATTACK, "CLAC_POKEMON_ATTACK"); }
double CLAC_POKEMON_MAGIC_ATTACK(Pet* ob) { return pokemon_attrib(ob, MAGIC_ATTACK, "CLAC_POKEMON_MAGIC_ATTACK"); }
double CLAC_POKEMON_DEFENSE(Pet* ob) { return pokemon_attrib(ob, DEFENSE, "CLAC_POKEMON_DEFENSE"); }
double CLAC_POKEMON_MAGIC_DEFENSE(Pet* ob) { return pokemon_attrib(ob, MAGIC_DEFENSE, "CLAC_POKEMON_MAGIC_DEFENSE"); }
double CLAC_POKEMON_MAX_HP(Pet* ob) { return pokemon_attrib(ob, MAX_HP, "CLAC_POKEMON_MAX_HP"); }
double CLAC_POKEMON_SPEED(Pet* ob) { return pokemon_attrib(ob, SPEED, "CLAC_POKEMON_SPEED"); }

// Runs the full gather although one attribute is wanted, so a bad skin or artifact table raises an
// error here as well.
double CALC_PET_MAX_HP(const Value& pet) { return final_growing(gather(pet, "CALC_PET_MAX_HP"), MAX_HP); }

int64 CALC_FIGHT_POINT(const Value& pet, bool is_trace) {
  HeroBonuses b = gather(pet, "CALC_FIGHT_POINT");
  Finals v{};
  // Growing attributes start from the hero's own value, the others from the class template; mixing
  // the two paths would apply the wrong set of bonuses.
  for (int i = 0; i < kAttrs; ++i) v[i] = i < kGrowing ? final_growing(b, i) : final_secondary(b, i);
  double score = weighted_sum(v, fight_point_weights(b.class_id));
  // fight_score is required for a live hero, while record_fight_point lets it default to 0.
  score += need_num(b.tmpl->get("fight_score"_k), "template fight_score", kNaN);
  score += talent_points(GROWTH(SKILL_TF_D).get_innate_info_by_ob_or_id(pet, Value()));
  double skills = skills_point(b.hero->query("level"_k), b.tmpl);
  score += skills;
  score += suit_points(b.S);
  double resonate = need_num_or(GROWTH(RELIC_D).get_pet_resonate_score(b.hero), 0, "relic resonance score", kNaN);
  score += resonate;
  // Flooring happens once, after all parts are added, so fractions from separate parts can still
  // make up a whole point. Unlike a record's score, the result is not held at 0.
  int64 result = floor_int(score);
  if (is_trace) {
    Values args;
    // The trace text takes its values by position: fourteen attributes in kTraceOrder, then
    // skills, resonance and the total. Talent, suit and template points are in the total but have
    // no entry of their own.
    for (int i : kTraceOrder) args.push_back(number_value(v[i]));
    args.push_back(number_value(skills));
    args.push_back(number_value(resonate));
    args.push_back(Value(result));
    trace(
        "attack:%o,\n magic_attack:%o,\n defense:%o \n magic_defense:%o \n max_hp:%o \n speed:%o \n critical:%o \n "
        "critical_value:%o \n hit_value:%o \n dodge:%o \n un_critical:%o \n effect:%o \n resist:%o \n ductility:%o "
        "\n skill_point:%o \n resonate_score:%o \n score:%o",
        args);
  }
  return result;
}

Value CALC_FIGHT_POINT_EX(const Value& pet_info, const Value&) {
  return record_fight_point(pet_info, {false, "CALC_FIGHT_POINT_EX 错误的格式", "CALC_FIGHT_POINT_EX 数据错误"});
}

// Its trace messages carry the name CALC_FIGHT_POINT_BY_PET_INFO, which is the text to look for in
// a log.
Value CALC_FIGHT_POINT_BY_GRADE_CHANLLEGED(const Value& pet_info, const Value&) {
  return record_fight_point(pet_info,
                            {true, "CALC_FIGHT_POINT_BY_PET_INFO 错误的格式", "CALC_FIGHT_POINT_BY_PET_INFO 数据错误"});
}

double CALC_POKEMON_FIGHT_POINT(Pet* ob) {
  if (!ob) bad("CALC_POKEMON_FIGHT_POINT: not a companion pet");
  static constexpr int kOrder[] = {ATTACK, MAGIC_ATTACK, DEFENSE, MAGIC_DEFENSE, SPEED, MAX_HP};
  double points = 0;
  for (int x : kOrder) {
    Key n = keys().name[x];
    // An attribute the companion pet lacks counts as 0, but one that is not a number raises an
    // error.
    points += need_num_or(ob->query_attrib(n), 0, "companion pet " + n.str(), kNaN) * pokemon_weight(n.str());
  }
  // The sum is returned with its fraction, where CALC_FIGHT_POINT floors.
  return need_num(GROWTH(POKEMON_D).get_s_point_by_pokemon_ob(ob), "companion-pet skill fight points", kNaN) + points;
}

TableRef FIGHT_POINT_ATTRIB_VALUE() { return weight_table(kHeroWeights); }
TableRef FIGHT_POINT_POKEMON_ATTRIB_VALUE() { return weight_table(kPokemonWeights); }
TableRef OCTUPLE_ATTRIB_VALUE_LV_LIST() { return weight_table(kOctupleLv); }

Value CALC_TEAM_FIGHT_POINT(Player* user, const Value& team) {
  if (!user) bad("CALC_TEAM_FIGHT_POINT: not a player");
  TableRef list = need_table(team, "team");
  double score = 0;
  int64 heroes = 0;
  bool has_pokemon = false;
  Value pokemon_rid;
  for (int64 i = 1;; ++i) {
    Value rid = list->get(i);
    // The list is read from 1 up to the first missing slot, so members placed after a gap are not
    // counted.
    if (rid.is_nil()) break;
    Value pet = user->get_pet(rid);
    if (is_object(pet)) {
      Hero* hero = pet.as<Hero>();
      if (!hero) bad("CALC_TEAM_FIGHT_POINT: get_pet gave no hero");
      score += need_num_or(hero->query("num"_k), 0, "hero num", kNaN);
      ++heroes;
    } else if (PokemonRidService& ids = GROWTH(rids); ids.is_pokemon_rid(rid)) {
      pokemon_rid = ids.get_pokemon_rid(rid);
      has_pokemon = true;
    }
  }
  // Handled after the loop because its share depends on the final hero count, wherever it stood in
  // the list. Five heroes totalling 10000 with a companion of 300 give 10000 + 5 * 300 = 11500.
  if (has_pokemon) {
    Value p = user->get_pokemon(pokemon_rid);
    if (is_object(p)) {
      Pet* pokemon = p.as<Pet>();
      if (!pokemon) bad("CALC_TEAM_FIGHT_POINT: get_pokemon gave no companion pet");
      score += double(heroes) * need_num_or(pokemon->query("num"_k), 0, "companion pet num", kNaN);
    }
  }
  return number_value(score);
}

Value GET_USER_MAX_SCORE(Player* user) {
  if (!user) bad("GET_USER_MAX_SCORE: not a player");
  Value ex = user->query("pet_score_ex"_k);
  if (!ex.is_nil() && !ex.is_table()) bad("GET_USER_MAX_SCORE: pet_score_ex is not a list");
  // The companion score counts once for each pet_score_ex entry, up to four: six entries and a
  // pokemon_score of 300 add 1200.
  double entries = double(std::min<std::size_t>(4, sizeof_(ex)));
  return number_value(need_num_or(user->query("pet_score"_k), 0, "pet_score", kNaN) +
                      need_num_or(user->query("pokemon_score"_k), 0, "pokemon_score", kNaN) * entries +
                      need_num_or(user->query("hall_score"_k), 0, "hall_score", kNaN) +
                      need_num_or(user->query("relic_score"_k), 0, "relic_score", kNaN));
}

Value CALC_POKEMON_RANDOM_GIFT(const Value& info) {
  constexpr int64 kSlots = 6, kMin = 1, kMax = 16;
  TableRef rec = need_table(info, "CALC_POKEMON_RANDOM_GIFT info");
  Value range = rec->get("all_gift_num"_k);
  int64 lo = need_whole(range.get(int64(1)), "all_gift_num low");
  int64 hi = need_whole(range.get(int64(2)), "all_gift_num high");
  if (lo > hi) bad("CALC_POKEMON_RANDOM_GIFT: all_gift_num low above high");

  int64 total = random(lo, hi);
  // Six slots of 1 to 16 can only total 6 to 96. Any other total is refused with nil before the
  // record is changed, and this check also guarantees that the adjustment below can succeed.
  if (total < kSlots * kMin || total > kSlots * kMax) {
    trace("资质超过限制，不生效");
    return Value();
  }
  std::array<int64, kSlots> gift{};
  int64 sum = 0;
  // Slots are drawn independently, without regard to the total; the difference is evened out
  // afterwards.
  for (int64& g : gift) {
    g = random(kMin, kMax);
    if (g < kMin || g > kMax) bad("CALC_POKEMON_RANDOM_GIFT: aptitude draw out of range");
    sum += g;
  }
  if (sum != total) {
    int64 dir = sum > total ? -1 : 1;
    auto can_move = [&](int64 g) { return dir < 0 ? g > kMin : g < kMax; };
    // While the sum is off, at least one slot still has room to move, so each attempt shifts the
    // sum by one point. The gap is at most 90, well within the 1000 attempts.
    for (int attempt = 0; attempt < 1000 && sum != total; ++attempt) {
      int64 slot = random(1, kSlots);
      if (slot < 1 || slot > kSlots) bad("CALC_POKEMON_RANDOM_GIFT: slot draw out of range");
      // Starts at the drawn slot and wraps round to the first that can move. If slot 5 is drawn
      // while raising and slots 5 and 6 are at 16, slot 1 is tried next.
      for (int64 probe = 0; probe < kSlots; ++probe) {
        int64& g = gift[std::size_t((slot - 1 + probe) % kSlots)];
        if (can_move(g)) {
          g += dir;
          sum += dir;
          break;
        }
      }
    }
  }

  Value fields = GROWTH(POKEMON_D).get_attrib_field();
  // All field names are checked before the first write, so a bad name raises its error with the
  // record still unchanged.
  std::vector<Value> names;
  for (int64 i = 1; i <= kSlots; ++i) {
    Value f = fields.get(i);
    if (f.is_nil()) break;
    if (!f.is_text() && !f.is_int()) bad("CALC_POKEMON_RANDOM_GIFT: aptitude field name is neither text nor integer");
    names.push_back(f);
  }
  // Writes into the caller's own record, so the info returned below already holds the new values.
  // If fewer than six names are configured, the remaining draws are dropped.
  for (std::size_t i = 0; i < names.size(); ++i) rec->set(names[i], Value(gift[i]));
  rec->remove("all_gift_total"_k);
  return info;
}

// Lists the rules by function name; a new rule in this family needs its own line here to be
// registered with the others.
static void register_attributes(Registrar& r) {
  REGISTER_RULE(r, CLAC_HERO_ATTRIB_EQUATION);
  REGISTER_RULE(r, CLAC_HERO_ATTACK);
  REGISTER_RULE(r, CLAC_HERO_MAGIC_ATTACK);
  REGISTER_RULE(r, CLAC_HERO_DEFENSE);
  REGISTER_RULE(r, CLAC_HERO_MAGIC_DEFENSE);
  REGISTER_RULE(r, CLAC_HERO_MAX_HP);
  REGISTER_RULE(r, CLAC_HERO_SPEED);
  REGISTER_RULE(r, CLAC_POKEMON_ATTRIB_EQUATION);
  REGISTER_RULE(r, CLAC_POKEMON_ATTACK);
  REGISTER_RULE(r, CLAC_POKEMON_MAGIC_ATTACK);
  REGISTER_RULE(r, CLAC_POKEMON_DEFENSE);
  REGISTER_RULE(r, CLAC_POKEMON_MAGIC_DEFENSE);
  REGISTER_RULE(r, CLAC_POKEMON_MAX_HP);
  REGISTER_RULE(r, CLAC_POKEMON_SPEED);
  REGISTER_RULE(r, CALC_PET_MAX_HP);
  REGISTER_RULE(r, CALC_FIGHT_POINT);
  REGISTER_RULE(r, CALC_FIGHT_POINT_EX);
  REGISTER_RULE(r, CALC_FIGHT_POINT_BY_GRADE_CHANLLEGED);
  REGISTER_RULE(r, CALC_POKEMON_FIGHT_POINT);
  REGISTER_RULE(r, FIGHT_POINT_ATTRIB_VALUE);
  REGISTER_RULE(r, FIGHT_POINT_POKEMON_ATTRIB_VALUE);
  REGISTER_RULE(r, OCTUPLE_ATTRIB_VALUE_LV_LIST);
  REGISTER_RULE(r, CALC_TEAM_FIGHT_POINT);
  REGISTER_RULE(r, GET_USER_MAX_SCORE);
  REGISTER_RULE(r, CALC_POKEMON_RANDOM_GIFT);
}
static FORMULA_FAMILY(register_attributes);

}  // namespace formula
