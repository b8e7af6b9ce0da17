// Setting up a case's host from its `setup` (docs/scenarios.md, "setup"): one reader per key, run in
// the order of the table at the end of this file, so that what a key refers to exists when it is read.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/constants.h"
#include "host/helpers.h"
#include "host/reference/scenario_case.h"

namespace host::reference::scenario {

// The base player's handling runs first and is kept; the entry added afterwards carries name_, so
// that calls made for several players can be told apart in the host's record.
void CasePlayer::notify_dialog_ok(const std::string& text) {
  RefGrowthPlayer::notify_dialog_ok(text);
  host_.record(Table::record({{"op"_k, "notify_dialog_ok"}, {"player"_k, name_}, {"text"_k, text}}));
}

// Same order as notify_dialog_ok(): base player first, then the record. texts is copied deeply,
// because an entry that shared the caller's table would change whenever that table did.
void CasePlayer::notify_dialog_tip(int64 tip_id, const Value& texts, int64 kind) {
  RefGrowthPlayer::notify_dialog_tip(tip_id, texts, kind);
  host_.record(Table::record({{"op"_k, "notify_dialog_tip"},
                              {"player"_k, name_},
                              {"tip_id"_k, tip_id},
                              {"texts"_k, deep_dup(texts)},
                              {"kind"_k, kind}}));
}

// sandbox stays empty until read_dev() has made the folder, so a case without "dev" removes
// nothing.
CaseServices::~CaseServices() {
  if (!sandbox.empty()) {
    // With an error_code a failed removal is ignored; the overload without one could throw, and an
    // exception leaving a destructor ends the program.
    std::error_code ec;
    std::filesystem::remove_all(sandbox, ec);  // removes links, never what they point at
  }
}

// Pairs the number a case uses for a host constant with the number the host uses. mapped() applies
// the pairs through map_, so they have to be in place before the setup keys are read.
void Case::read_constants() {
  const Json* c = c_.find("constants");
  if (!c) return;
  need(*c, Json::Object, "constants", "an object");
  for (const auto& [k, v] : c->fields) {
    std::string path = at("constants", k);
    const NamedConstant* found = nullptr;
    for (const auto& n : kConstants)
      if (n.name == k) found = &n;
    if (!found) throw Fail{path, "no such host constant"};
    map_.named.push_back({found->name, need_int(v, path), found->value});
  }
}

Json Case::mapped(const Json& j, std::string_view field) const {
  Json copy = j;
  map_.in(copy, field);
  return copy;
}

// Lets a list stand for a map with keys counted from 1: ["a", "b"] reads as {"1": "a", "2": "b"}.
// The result is a reference, either to j itself or to an object kept in converted_, so it outlives
// this call.
const Json& Case::as_map(const Json& j, const std::string& path) {
  if (j.kind == Json::Object) return j;
  if (j.kind != Json::Array) throw Fail{path, "must be an object"};
  Json o;
  o.kind = Json::Object;
  for (std::size_t k = 0; k < j.items.size(); ++k) o.fields.emplace_back(std::to_string(k + 1), j.items[k]);
  // Earlier references must stay valid while converted_ grows: build_member() may still be walking
  // a converted buffs list when fill() converts another list inside it.
  converted_.push_back(std::move(o));
  return converted_.back();
}

// Adds to the table key by key, so entries that the case does not name keep their values. Each
// value goes through mapped() under its own key before it becomes a host value.
void Case::fill(const TableRef& t, const Json& j, const std::string& path) {
  for (const auto& [k, v] : as_map(j, path).fields) t->set(key_value(k), to_value(mapped(v, k), at(path, k), false));
}

RefMember& Case::member_named(const Json& j, const std::string& path) {
  if (j.kind != Json::Text) throw Fail{path, "must be a member name"};
  RefMember* m = host_.find_member(j.s);
  if (!m) throw Fail{path, "no member named \"" + j.s + "\""};
  return *m;
}

CasePlayer& Case::player_named(const Json& j, const std::string& path) {
  if (j.kind != Json::Text) throw Fail{path, "must be a player name"};
  for (auto& [name, p] : players_)
    if (name == j.s) return *p;
  throw Fail{path, "no player named \"" + j.s + "\""};
}

// Checks the key names first, then calls the readers in the order of setup_keys(), not in the
// order the case writes them: "battle" written above "members" is still read after it.
void Case::build_setup() {
  host_.detailed = true;
  const Json* s = c_.find("setup");
  if (s) {
    need(*s, Json::Object, "setup", "an object");
    for (const auto& [k, v] : s->fields) {
      const auto& keys = setup_keys();
      if (std::none_of(keys.begin(), keys.end(), [&](const SetupKey& x) { return x.key == k; }))
        throw Fail{at("setup", k), "unknown field"};
    }
    try {
      for (const SetupKey& key : setup_keys()) {
        if (const Json* v = s->find(key.key)) {
          // Without this, an error in a reader that notes no place would be reported at the place
          // an earlier reader left behind.
          place_.clear();
          key.read(*this, *v, at("setup", std::string(key.key)));
        }
      }
    } catch (const ConfigError& e) {
      // place_ is the record or field that a reader noted last, as records() does; when none was
      // noted, the error is put on the setup as a whole.
      throw Fail{place_.empty() ? "setup" : place_, e.what()};
    }
  }
  // A deep copy taken once the readers have run, so later changes to the records do not reach it.
  // A case without a setup gets one too.
  setup_records_ = deep_dup(Value(records_)).table_ref();
}

void Case::build_member(RefMember& m, const Json& j, const std::string& path) {
  only_fields(j,
              {"stored", "attrib", "temp", "buffs", "round", "level_modify", "len", "skill_use_list", "skill_index",
               "is_dead", "is_fighter", "normal_attack_skill"},
              path);
  if (const Json* v = j.find("stored")) {
    if (v->kind == Json::Object && v->find("status"))
      throw Fail{at(path, "stored.status"), "held statuses are given under buffs"};
    fill(m.stored, *v, at(path, "stored"));
  }
  if (const Json* v = j.find("attrib")) fill(m.attrib, *v, at(path, "attrib"));
  if (const Json* v = j.find("temp")) fill(m.temp, *v, at(path, "temp"));
  if (const Json* v = j.find("buffs")) {
    std::string bp = at(path, "buffs");
    for (const auto& [k, inst] : as_map(*v, bp).fields) {
      int64 id;
      if (!int_key(k, id)) throw Fail{at(bp, k), "a status id must be an integer"};
      TableRef rec = Table::make();
      rec->set("id"_k, id);
      fill(rec, inst, at(bp, k));
      // Set again because fill() may have written an "id" from the case: under the key "7", a
      // record with id 9 ends up with 7, so record and key agree.
      rec->set("id"_k, id);
      m.buffs->set(id, rec);
    }
  }
  // Unlike fill(), the readings below skip mapped(), so a number here is taken as it stands and
  // not translated as a host constant.
  auto plain = [&](const char* k) -> const Json* { return j.find(k); };
  if (const Json* v = plain("round")) m.round = to_value(*v, at(path, "round"), false);
  if (const Json* v = plain("level_modify")) m.level_modify = to_value(*v, at(path, "level_modify"), false);
  if (const Json* v = plain("len")) m.len = to_value(*v, at(path, "len"), false);
  if (const Json* v = plain("skill_use_list"))
    m.skill_use_list =
        to_value(need(*v, Json::Object, at(path, "skill_use_list"), "an object"), at(path, "skill_use_list"), false);
  if (const Json* v = plain("skill_index")) m.skill_index = to_value(*v, at(path, "skill_index"), false);
  if (const Json* v = plain("is_dead")) m.is_dead = need(*v, Json::Bool, at(path, "is_dead"), "true or false").b;
  if (const Json* v = plain("is_fighter"))
    m.is_fighter = need(*v, Json::Bool, at(path, "is_fighter"), "true or false").b;
  if (const Json* v = plain("normal_attack_skill"))
    m.normal_attack_skill = to_value(*v, at(path, "normal_attack_skill"), false);
}

// Sets the battle's plain values first, then its members and opponents. Those two are resolved by
// name, so the members must have been read beforehand.
void Case::build_battle(const Json& j) {
  const std::string path = "setup.battle";
  only_fields(
      j,
      {"base_len", "round", "temp", "dead_list", "action_rid", "action_list", "extra_actions", "opponents", "members"},
      path);
  RefBattle& b = host_.battle();
  has_battle_ = true;
  auto field = [&](const char* k, Value& dst) {
    if (const Json* v = j.find(k)) dst = to_value(mapped(*v, k), at(path, k), false);
  };
  field("base_len", b.base_len);
  field("round", b.round);
  field("dead_list", b.dead_list);
  field("action_rid", b.action_rid);
  field("action_list", b.action_list);
  field("extra_actions", b.extra_actions);
  if (const Json* v = j.find("temp")) fill(b.temp, *v, at(path, "temp"));
  if (const Json* ms = j.find("members")) {
    need(*ms, Json::Array, at(path, "members"), "a list of member names");
    // Names are gathered here first, so an unknown one throws before b.members or any battle
    // pointer changes.
    std::vector<RefMember*> in;
    for (std::size_t k = 0; k < ms->items.size(); ++k)
      in.push_back(&member_named(ms->items[k], at(at(path, "members"), k + 1)));
    b.members = in;
    // Keeps both directions in step: a member on the list points at the battle and one off it
    // points at nothing. This happens only when "members" is given; without it, members and
    // pointers are left alone.
    for (auto& m : host_.members()) m->battle = std::find(in.begin(), in.end(), m) != in.end() ? &b : nullptr;
  }
  if (const Json* ops = j.find("opponents")) {
    need(*ops, Json::Object, at(path, "opponents"), "an object");
    for (const auto& [k, v] : ops->fields) {
      std::string p = at(at(path, "opponents"), k);
      RefMember* a = host_.find_member(k);
      if (!a) throw Fail{p, "no member named \"" + k + "\""};
      // One direction per entry: {"a": "b"} makes b the opponent of a, and the reverse needs an
      // entry of its own. Names are looked up among the host's members, not just those in the
      // battle.
      b.opponents[a] = &member_named(v, p);
    }
  }
}

// Chooses where the host's random numbers come from: a script from "draws", a generator from
// "seed", or seed 0 when the case gives neither, so that such a case still starts from a fixed
// seed.
void Case::read_draws() {
  const Json* d = c_.find("draws");
  const Json* s = c_.find("seed");
  if (d && s) throw Fail{"seed", "a case gives draws or a seed, not both"};
  if (d) {
    need(*d, Json::Array, "draws", "a list of [lo, hi, value]");
    std::vector<RefRandom::Draw> draws;
    for (std::size_t k = 0; k < d->items.size(); ++k) {
      std::string p = at("draws", k + 1);
      const Json& e = d->items[k];
      if (e.kind != Json::Array || e.items.size() != 3) throw Fail{p, "must be [lo, hi, value]"};
      draws.push_back({need_int(e.items[0], p), need_int(e.items[1], p), need_int(e.items[2], p)});
    }
    host_.random().script(std::move(draws));
    scripted_ = true;
  } else {
    // The cast gives negative seeds a meaning too: -1 becomes 18446744073709551615.
    host_.random().seed(s ? std::uint64_t(need_int(*s, "seed")) : 0);
  }
}

// ---- the services outside battle, made when a case first names one ----

RefReward& Case::reward() {
  // Several keys share one reward service, so the first reader to ask makes it and later ones add
  // to it. services starts out empty, and the readers then set their own entries.
  if (!services_.reward) {
    services_.reward = std::make_unique<RefReward>(host_);
    // Only what the case names is there.
    services_.reward->services = RewardServices{};
    services_.reward->install(host_.context());
  }
  return *services_.reward;
}

RefServer& Case::server() {
  if (!services_.server) {
    services_.server = std::make_unique<RefServer>();
    // The constructor turns its services on; clearing them leaves read_server() to turn on just
    // those the case names.
    services_.server->services = ServerServices{};
    services_.server->clock = host_.context().clock;
    // install() gives the context the address of services, so entries that read_server() sets
    // afterwards are seen through it.
    services_.server->install(host_.context());
  }
  return *services_.server;
}

RefDev& Case::dev() {
  if (!services_.dev) {
    services_.dev = std::make_unique<RefDev>();
    services_.dev->install(host_.context());
  }
  return *services_.dev;
}

RefGrowth& Case::growth() {
  if (!services_.growth) {
    services_.growth = std::make_unique<RefGrowth>();
    services_.growth->install(host_.context());
  }
  return *services_.growth;
}

namespace {

// Reads a map of id -> record into `into` and keeps the records as configured records of `kind`.
template <class Set>
void records(Case& c, const Json& j, const std::string& path, const char* kind, Set set) {
  TableRef kept = Table::make();
  for (const auto& [k, v] : c.as_map(j, path).fields) {
    std::string p = at(path, k);
    need(v, Json::Object, p, "an object");
    // Noted before the conversion and before set(), so that a ConfigError from either is reported
    // at this record.
    c.place_ = p;
    Value rec = to_value(c.mapped(v, ""), p, false);
    set(k, rec, p);
    kept->set(key_value(k), rec);
  }
  // Runs after the loop, so a map that fails part way adds no table for the kind, while an empty
  // map adds an empty one.
  c.records_->set(Key(kind), kept);
}

void read_status_info(Case& c, const Json& j, const std::string& path) {
  records(c, j, path, "status_info", [&](const std::string& k, const Value& rec, const std::string& p) {
    int64 id;
    if (!int_key(k, id)) throw Fail{p, "a status id must be an integer"};
    c.host_.set_status_info(id, rec);
  });
}

void read_classes(Case& c, const Json& j, const std::string& path) {
  records(c, j, path, "classes",
          [&](const std::string& k, const Value& rec, const std::string&) { c.host_.set_class(key_value(k), rec); });
}

void read_skills(Case& c, const Json& j, const std::string& path) {
  records(c, j, path, "skills",
          [&](const std::string& k, const Value& rec, const std::string&) { c.host_.set_skill(key_value(k), rec); });
}

void read_host(Case& c, const Json& j, const std::string& path) {
  need(j, Json::Object, path, "an object");
  for (const auto& [k, v] : j.fields) {
    std::string p = at(path, k);
    // LAB_TEST is a field of the context itself and has to be true or false; any other name goes
    // into the settings table, so an unknown name is not an error here.
    if (k == "LAB_TEST")
      c.host_.context().LAB_TEST = need(v, Json::Bool, p, "true or false").b;
    else
      c.host_.context().settings->set(key_value(k), to_value(v, p, false));
  }
}

void read_clock(Case& c, const Json& j, const std::string& path) {
  need(j, Json::Object, path, "an object");
  only_fields(j, {"now", "tz"}, path);
  if (const Json* n = j.find("now")) c.host_.set_now(need_int(*n, at(path, "now")));
  if (const Json* tz = j.find("tz")) {
    c.place_ = at(path, "tz");
    c.host_.set_time_zone(need(*tz, Json::Text, c.place_, "a POSIX TZ text").s);
  }
}

// Reads the listed fields of a record into the tables or values of an object.
struct Field {
  std::string_view name;
  // At least one of the two pointers has to be set: read_fields() uses table when it is there and
  // otherwise writes through value.
  TableRef* table = nullptr;  // filled key by key
  Value* value = nullptr;     // set whole
};
// Walks the fields the case gives, not the list of known ones, so a misspelt field is refused and
// one left out keeps the object's own default.
void read_fields(Case& c, const Json& j, const std::string& path, std::initializer_list<Field> fields) {
  need(j, Json::Object, path, "an object");
  for (const auto& [k, v] : j.fields) {
    auto f = std::find_if(fields.begin(), fields.end(), [&](const Field& x) { return x.name == k; });
    if (f == fields.end()) throw Fail{at(path, k), "unknown field"};
    if (f->table)
      c.fill(*f->table, v, at(path, k));
    else
      *f->value = to_value(c.mapped(v, k), at(path, k), false);
  }
}

void read_heroes(Case& c, const Json& j, const std::string& path) {
  need(j, Json::Object, path, "an object");
  for (const auto& [name, h] : j.fields) {
    std::string p = at(path, name);
    std::shared_ptr<RefHero> hero(new RefHero(name));
    // A hero without "is_pet" counts as a pet. read_fields() sets single fields as a Value, so the
    // flag is read into one and checked to be a bool afterwards.
    Value pet = true;
    read_fields(c, h, p,
                {{"stored", &hero->stored},
                 {"attrib", &hero->attrib},
                 {"is_pet", nullptr, &pet},
                 {"rune", nullptr, &hero->rune},
                 {"rune_suit", nullptr, &hero->rune_suit},
                 {"talent", nullptr, &hero->talent},
                 {"breakthrough", nullptr, &hero->breakthrough},
                 {"friendly", nullptr, &hero->friendly},
                 {"skin", nullptr, &hero->skin},
                 {"artifact", nullptr, &hero->artifact},
                 {"innate", nullptr, &hero->innate},
                 {"resonate", nullptr, &hero->resonate}});
    if (!pet.is_bool()) throw Fail{at(p, "is_pet"), "must be true or false"};
    hero->pet = pet.boolean();
    c.heroes_[name] = hero;
  }
}

void read_pets(Case& c, const Json& j, const std::string& path) {
  need(j, Json::Object, path, "an object");
  for (const auto& [name, h] : j.fields) {
    std::shared_ptr<RefPet> pet(new RefPet(name));
    read_fields(c, h, at(path, name),
                {{"stored", &pet->stored}, {"attrib", &pet->attrib}, {"s_point", nullptr, &pet->s_point}});
    c.pets_[name] = pet;
  }
}

// rid -> the name of a hero or companion pet of the case.
template <class Map>
void owned(const Json& j, const std::string& path, const Map& named, const TableRef& into, const char* what) {
  // {"12": "fox"} puts the object named fox under the rid 12. The table refers to the very object
  // in the case's map, so two players that list fox share it.
  need(j, Json::Object, path, "an object of rid -> name");
  for (const auto& [rid, n] : j.fields) {
    std::string p = at(path, rid);
    if (n.kind != Json::Text) throw Fail{p, std::string("must be the name of a ") + what};
    auto it = named.find(n.s);
    if (it == named.end()) throw Fail{p, std::string("no ") + what + " named \"" + n.s + "\""};
    into->set(key_value(rid), Value(static_cast<Object*>(it->second.get())));
  }
}

// Needs heroes_ and pets_ filled, since the names a player owns are resolved on the spot. Each
// player also gets the host, which CasePlayer uses to record its dialogs.
void read_players(Case& c, const Json& j, const std::string& path) {
  need(j, Json::Object, path, "an object");
  for (const auto& [name, pj] : j.fields) {
    std::string p = at(path, name);
    if (name.empty()) throw Fail{p, "a player needs a name"};
    // A player joins players_ at the end of its turn, so a repeated name meets the first one here.
    // player_named() relies on names being unique.
    for (const auto& [other, _] : c.players_)
      if (other == name) throw Fail{p, "the name is used twice"};
    need(pj, Json::Object, p, "an object");
    only_fields(pj, {"stored", "temp", "heroes", "pokemons"}, p);
    std::shared_ptr<CasePlayer> player(new CasePlayer(c.host_, name));
    if (const Json* v = pj.find("stored")) c.fill(player->stored, *v, at(p, "stored"));
    if (const Json* v = pj.find("temp")) c.fill(player->temp, *v, at(p, "temp"));
    if (const Json* v = pj.find("heroes")) owned(*v, at(p, "heroes"), c.heroes_, player->heroes, "hero");
    if (const Json* v = pj.find("pokemons")) owned(*v, at(p, "pokemons"), c.pets_, player->pokemons, "companion pet");
    c.players_.emplace_back(name, player);
  }
}

void read_members(Case& c, const Json& j, const std::string& path) {
  need(j, Json::Object, path, "an object");
  for (const auto& [name, m] : j.fields) {
    std::string p = at(path, name);
    if (name.empty()) throw Fail{p, "a member needs a name"};
    c.build_member(c.host_.add_member(name), need(m, Json::Object, p, "an object"), p);
  }
}

void read_battle(Case& c, const Json& j, const std::string& path) {
  c.build_battle(need(j, Json::Object, path, "an object"));
}

// Filling the table and turning on the service go together: an empty map still gives the case
// RUNE_D, with no rows added.
void read_rune_sort(Case& c, const Json& j, const std::string& path) {
  RefReward& r = c.reward();
  c.fill(r.runes, j, path);
  r.services.RUNE_D = &r;
}

void read_summon(Case& c, const Json& j, const std::string& path) {
  need(j, Json::Object, path, "an object");
  only_fields(j, {"configs"}, path);
  RefReward& r = c.reward();
  if (const Json* cf = j.find("configs"))
    records(c, *cf, at(path, "configs"), "summon",
            [&](const std::string& k, const Value& rec, const std::string&) { r.configs->set(key_value(k), rec); });
  r.services.SPACETIME_CALL_D = &r;
}

void read_timer(Case& c, const Json& j, const std::string& path) {
  if (!(j.kind == Json::Bool && j.b)) throw Fail{path, "must be true"};
  RefReward& r = c.reward();
  r.services.timer = &r;
}

void read_extra_config(Case& c, const Json& j, const std::string& path) {
  RefReward& r = c.reward();
  c.fill(r.extra_config, j, path);
  r.services.EXTRA_CONFIG_D = &r;
}

void read_server(Case& c, const Json& j, const std::string& path) {
  need(j, Json::Object, path, "an object");
  only_fields(j, {"tables", "config", "vip", "level_vip", "config_update", "time_form"}, path);
  RefServer& s = c.server();
  auto flag = [&](const char* k) {
    const Json* v = j.find(k);
    if (v && !(v->kind == Json::Bool && v->b)) throw Fail{at(path, k), "must be true"};
    return v != nullptr;
  };
  // Each table a case fills in, and the service that answers from it.
  auto table = [&](const char* k, const TableRef& into, auto install) {
    // An absent key leaves the service as server() cleared it, while "tables": {} turns
    // ARCHITECTURE_D on with nothing added to its table.
    if (const Json* v = j.find(k)) {
      c.fill(into, *v, at(path, k));
      install();
    }
  };
  table("tables", s.tables, [&] { s.services.ARCHITECTURE_D = &s; });
  table("config", s.config, [&] { s.services.config = &s; });
  table("vip", s.vip.privileges, [&] { s.services.VIP_D = &s.vip; });
  table("level_vip", s.global_user.privileges, [&] { s.services.GLOBAL_USER_D = &s.global_user; });
  if (flag("config_update")) s.services.AAA_CONFIG_ONLINE_UPDATE_D = &s;
  if (flag("time_form")) s.services.time = &s;
}

// A relative path that stays inside the sandbox.
std::filesystem::path inside(const std::string& sandbox, const std::string& rel, const std::string& path) {
  std::filesystem::path r(rel);
  // The absolute check matters because joining paths with "/" drops the left side when the right
  // side is absolute: the sandbox joined with /x would be just /x.
  if (rel.empty() || r.is_absolute()) throw Fail{path, "must be a path inside the sandbox"};
  // Compares whole parts: "a/../b" is refused although it names a place inside, while a file
  // called "a..b" is accepted.
  for (const auto& part : r)
    if (part == "..") throw Fail{path, "must be a path inside the sandbox"};
  return std::filesystem::path(sandbox) / r;
}

void read_dev(Case& c, const Json& j, const std::string& path) {
  need(j, Json::Object, path, "an object");
  only_fields(j, {"files", "dir", "fields"}, path);
  RefDev& d = c.dev();
  namespace fs = std::filesystem;
  if (c.services_.sandbox.empty()) {
    std::string templ = (fs::temp_directory_path() / "scenario-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw Fail{path, "cannot make the sandbox folder"};
    // Stored only once the folder exists, since ~CaseServices() deletes whatever is named here.
    c.services_.sandbox = templ;
  }
  const std::string& box = c.services_.sandbox;
  d.root = box;
  // The sandbox itself is the default; "dir" may replace it below. The text passed to set_dir()
  // ends in a slash in both places.
  d.set_dir(box + "/");
  if (const Json* files = j.find("files")) {
    need(*files, Json::Object, at(path, "files"), "an object of path -> content");
    for (const auto& [rel, content] : files->fields) {
      std::string p = at(at(path, "files"), rel);
      fs::path file = inside(box, rel, p);
      std::error_code ec;
      // A failure is not reported here: the write, link or folder step that follows fails in turn
      // and reports it.
      fs::create_directories(file.parent_path(), ec);
      if (content.kind == Json::Text) {
        std::ofstream out(file, std::ios::binary);
        out << content.s;
        if (!out) throw Fail{p, "cannot be written"};
      } else if (content.kind == Json::Object && content.fields.size() == 1 && content.fields[0].first == "symlink") {
        const Json& target = need(content.fields[0].second, Json::Text, at(p, "symlink"), "a path");
        fs::create_symlink(target.s, file, ec);
        if (ec) throw Fail{p, "cannot make the link: " + ec.message()};
      } else if (content.kind == Json::Object && content.fields.empty()) {
        fs::create_directories(file, ec);
        if (ec) throw Fail{p, "cannot make the folder: " + ec.message()};
      } else {
        throw Fail{p, "must be the file's text, {\"symlink\": TARGET} or {} for a folder"};
      }
    }
  }
  if (const Json* dir = j.find("dir")) {
    const Json& rel = need(*dir, Json::Text, at(path, "dir"), "a folder inside the sandbox");
    // Empty text means the sandbox itself and is handled here because inside() refuses an empty
    // path.
    std::string folder = rel.s.empty() ? box : inside(box, rel.s, at(path, "dir")).string();
    // "logs" ends up as the sandbox path plus "/logs/", and "logs/" gives the same, without a
    // second slash.
    d.set_dir(folder.back() == '/' ? folder : folder + "/");
  }
  if (const Json* f = j.find("fields")) {
    need(*f, Json::Object, at(path, "fields"), "an object of member name -> fields");
    for (const auto& [name, fields] : f->fields) {
      RefMember& m = c.member_named(text_node(name), at(at(path, "fields"), name));
      TableRef t = Table::make();
      c.fill(t, fields, at(at(path, "fields"), name));
      d.set_fields(&m, t);
    }
  }
}

void read_mail(Case& c, const Json& j, const std::string& path) {
  if (!(j.kind == Json::Bool && j.b)) throw Fail{path, "must be true"};
  c.services_.mail = std::make_unique<RefMail>(c.host_);
  c.services_.mail->install(c.host_.context());
}

void read_shop(Case& c, const Json& j, const std::string& path) {
  need(j, Json::Object, path, "an object");
  only_fields(j, {"answers"}, path);
  c.services_.shop = std::make_unique<RefShop>(c.host_);
  if (const Json* a = j.find("answers")) c.fill(c.services_.shop->answers, *a, at(path, "answers"));
  c.services_.shop->install(c.host_.context());
}

// Has to run after "extra_config": at the end it takes over the reward service's extra_config when
// such a service exists, and otherwise keeps the table growth came with.
void read_growth(Case& c, const Json& j, const std::string& path) {
  RefGrowth& g = c.growth();
  read_fields(c, j, path,
              {{"suits", &g.suits},
               {"talent_config", &g.talent_config},
               {"innate_by_class", &g.innate_by_class},
               {"fight_point_attribs", &g.fight_point_attribs},
               {"star_values", &g.star_values},
               {"star_base", &g.star_base},
               {"pokemon_configs", &g.pokemon_configs},
               {"attrib_field", nullptr, &g.attrib_field},
               {"pokemon_rids", &g.pokemon_rids},
               {"artifact_classes", &g.artifact_classes}});
  // EXTRA_CONFIG_D is one service, reached by the rewards and by the growth rules alike.
  if (c.services_.reward) g.extra_config = c.services_.reward->extra_config;
}

// The item scripts' services: each player's bags, what it owns, its VIP state and activity records
// (the state record of host/reference/item_reference.h), the reward service's field list, the
// friendliness ceiling, the item table, and which of the services are there (all unless listed).
struct ItemServiceName {
  std::string_view name;
  void (*copy)(ItemServices& to, const ItemServices& from);
};
// Name and member come from the same token, so the text a case writes and the member that is
// copied cannot drift apart.
#define ITEM_SERVICE(N)                                                    \
  ItemServiceName {                                                        \
#N, [](ItemServices & to, const ItemServices& from) { to.N = from.N; } \
  }
// A service left out of this table cannot be named by a case, and a case that lists services would
// not get it.
const ItemServiceName kItemServices[] = {
    ITEM_SERVICE(BONUS_D),          ITEM_SERVICE(PROPERTY_D),    ITEM_SERVICE(RUNE_D),
    ITEM_SERVICE(ACHIEVEMENT_D),    ITEM_SERVICE(ACTIVITY_ZQLQ), ITEM_SERVICE(PET_FRIENDLY_D),
    ITEM_SERVICE(HERO_SKIN_D),      ITEM_SERVICE(SUNDRY_DATA_D), ITEM_SERVICE(VIP_D),
    ITEM_SERVICE(SHOPPING_PAY_D),   ITEM_SERVICE(CHAT_D),        ITEM_SERVICE(ACTIVITY_ZZYSYXTN),
    ITEM_SERVICE(ACTIVITY_CYSKDXJ), ITEM_SERVICE(ACTIVITY_D),
};
#undef ITEM_SERVICE

void read_items(Case& c, const Json& j, const std::string& path) {
  need(j, Json::Object, path, "an object");
  only_fields(j, {"players", "attrib_list", "max_exp", "services", "rows"}, path);
  auto items = std::make_shared<RefItems>(c.host_);
  // Owned by the case from here on; the view at the end holds just a bare pointer and needs the
  // object to stay alive.
  c.services_.kept.push_back(items);
  if (const Json* ps = j.find("players")) {
    const std::string pp = at(path, "players");
    need(*ps, Json::Object, pp, "an object of player name -> state");
    for (const auto& [name, st] : ps->fields) {
      const std::string sp = at(pp, name);
      CasePlayer& player = c.player_named(text_node(name), sp);
      need(st, Json::Object, sp, "an object");
      only_fields(st,
                  {"item_bag", "artifact_bag", "rune_bag", "skins_forever", "txk_forever", "time_skins", "time_txk",
                   "vip_time_a", "vip_score", "vip_level", "friendly", "achievements", "shpfs", "shpf_in_use", "zqlq",
                   "activities"},
                  sp);
      c.fill(items->state(&player), st, sp);
    }
  }
  if (const Json* a = j.find("attrib_list")) items->attrib_list = to_value(*a, at(path, "attrib_list"), false);
  if (const Json* m = j.find("max_exp")) items->max_exp = to_value(*m, at(path, "max_exp"), false);
  if (const Json* only = j.find("services")) {
    const std::string sp = at(path, "services");
    need(*only, Json::Array, sp, "a list of service names");
    // Takes over just the listed services: an empty list copies none, while a case without
    // "services" keeps all that RefItems came with.
    ItemServices named;
    for (std::size_t k = 0; k < only->items.size(); ++k) {
      const Json& n = need(only->items[k], Json::Text, at(sp, k + 1), "a service name");
      auto it = std::find_if(std::begin(kItemServices), std::end(kItemServices),
                             [&](const ItemServiceName& x) { return x.name == n.s; });
      if (it == std::end(kItemServices)) throw Fail{at(sp, k + 1), "no item service named \"" + n.s + "\""};
      it->copy(named, items->services);
    }
    items->services = named;
  }
  if (const Json* rows = j.find("rows"))
    records(c, *rows, at(path, "rows"), "item_rows", [](const std::string&, const Value&, const std::string&) {});
  c.services_.record_args.emplace_back("item_row", "item_rows");
  items->install(c.host_.context());
  RefItems* shown = items.get();
  // Runs when the view is asked for, so it shows the players and grants as they are then, not as
  // they were at setup.
  c.services_.views.emplace_back("items", [shown] {
    auto grants = Table::make();
    for (const RefItems::Grant& g : shown->grants) grants->push(g.bonus);
    return Value(Table::record({{"players"_k, Value(shown->players)}, {"grants"_k, Value(grants)}}));
  });
}

}  // namespace

// The order carries dependencies: heroes and pets come before the players that own them, members
// before battle and dev, players before items, and extra_config before growth. build_setup() uses
// the list both to refuse unknown keys and to order the readers, so a new key needs an entry here.
const std::vector<SetupKey>& setup_keys() {
  // In reading order: configuration first, then who holds what, then the services that name them.
  static const std::vector<SetupKey> keys = {
      {"status_info", read_status_info},
      {"classes", read_classes},
      {"skills", read_skills},
      {"host", read_host},
      {"clock", read_clock},
      {"heroes", read_heroes},
      {"pets", read_pets},
      {"players", read_players},
      {"members", read_members},
      {"battle", read_battle},
      {"rune_sort", read_rune_sort},
      {"summon", read_summon},
      {"timer", read_timer},
      {"extra_config", read_extra_config},
      {"server", read_server},
      {"dev", read_dev},
      {"mail", read_mail},
      {"shop", read_shop},
      {"growth", read_growth},
      {"items", read_items},
  };
  return keys;
}

}  // namespace host::reference::scenario
