/*
 * Answers growth queries from tables filled in beforehand, without computing any bonus. A service
 * call first adds its name to calls, then reads either the hero or pet it was given or a
 * configuration table of the service. Since the name is logged before the argument is checked, a
 * call that ends in a ConfigError still shows in calls. The player's part finds heroes by id and
 * keeps the tips it was sent.
 */
#include "host/reference/growth_reference.h"

#include "host/helpers.h"

namespace host::reference {

namespace {

// A null hero fails the cast as well, so it gives the same ConfigError as a hero of another class;
// op names the asking service in the text.
RefHero& ref_hero(Hero* hero, const char* op) {
  auto* h = dynamic_cast<RefHero*>(hero);
  if (!h) throw ConfigError(std::string(op) + ": not a reference hero");
  return *h;
}

}  // namespace

Value RefGrowthPlayer::get_pet_by_id(const Value& id) {
  Value found;
  // The walk has no early exit, so the nil test keeps the first match and skips the rest. Entries
  // that are not heroes are passed over, and no match leaves nil.
  heroes->each([&](const Value&, const Value& v) {
    if (found.is_nil()) {
      if (auto* h = v.as<Hero>(); h && h->query("id"_k) == id) found = v;
    }
  });
  return found;
}

// The texts are copied deeply, so a caller that reuses its table afterwards does not change the
// tip already kept.
void RefGrowthPlayer::notify_dialog_tip(int64 tip_id, const Value& texts, int64 kind) {
  tips.push_back(
      Value(Table::record({{"tip_id"_k, Value(tip_id)}, {"texts"_k, deep_dup(texts)}, {"kind"_k, Value(kind)}})));
}

// The service pointers lead back to this very object, so it must stay at its address and outlive
// the context it is installed in.
RefGrowth::RefGrowth() {
  attrib_field = Table::list({"a_gift", "m_a_gift", "d_gift", "m_d_gift", "m_h_gift", "s_gift"});
  services.HERO_BREAKTHROUGH_D = this;
  services.RUNE_D = this;
  services.SKILL_TF_D = this;
  services.HERO_SKIN_D = this;
  services.PET_FRIENDLY_D = this;
  services.ARTIFACT_D = this;
  services.RELIC_D = this;
  services.EXTRA_CONFIG_D = this;
  services.MONSTER_D = this;
  services.POKEMON_D = this;
  services.rids = this;
}

Value RefGrowth::get_pet_activate_attrib(Hero* hero) {
  calls.push_back("get_pet_activate_attrib");
  return ref_hero(hero, "get_pet_activate_attrib").breakthrough;
}

std::pair<Value, Value> RefGrowth::calc_pet_rune_attrib_value(Hero* hero) {
  calls.push_back("calc_pet_rune_attrib_value");
  RefHero& h = ref_hero(hero, "calc_pet_rune_attrib_value");
  return {h.rune, h.rune_suit};
}

Value RefGrowth::get_suit_attrib_config(const Value& suit_id) {
  calls.push_back("get_suit_attrib_config");
  return suits->get(suit_id);
}

Value RefGrowth::calc_pet_tf_attrib_value(Hero* hero) {
  calls.push_back("calc_pet_tf_attrib_value");
  return ref_hero(hero, "calc_pet_tf_attrib_value").talent;
}

// For an object tf is ignored and the hero's own innate table is answered. For a class id without
// an entry the empty map is a new one, not stored in innate_by_class, so writing to it does not
// create an entry.
Value RefGrowth::get_innate_info_by_ob_or_id(const Value& ob_or_id, const Value& tf) {
  calls.push_back("get_innate_info_by_ob_or_id");
  if (ob_or_id.is_object()) return ref_hero(ob_or_id.as<Hero>(), "get_innate_info_by_ob_or_id").innate;
  Value m = innate_by_class->get(ob_or_id).get(tf);
  return m.is_table() ? m : Value(Table::make());
}

Value RefGrowth::get_config() {
  calls.push_back("get_config");
  return talent_config;
}

Value RefGrowth::get_pet_skin_attribs(Hero* hero) {
  calls.push_back("get_pet_skin_attribs");
  return ref_hero(hero, "get_pet_skin_attribs").skin;
}

Value RefGrowth::get_pet_friendly_attrib(Hero* hero) {
  calls.push_back("get_pet_friendly_attrib");
  return ref_hero(hero, "get_pet_friendly_attrib").friendly;
}

Value RefGrowth::get_pet_af_attrib_values(Hero* hero) {
  calls.push_back("get_pet_af_attrib_values");
  return ref_hero(hero, "get_pet_af_attrib_values").artifact;
}

// The value counts, not just the presence of the key: a class id listed with false is not an
// artifact.
bool RefGrowth::is_artifact(const Value& class_id) {
  calls.push_back("is_artifact");
  return artifact_classes->get(class_id).truthy();
}

Value RefGrowth::get_pet_resonate_score(Hero* hero) {
  calls.push_back("get_pet_resonate_score");
  return ref_hero(hero, "get_pet_resonate_score").resonate;
}

Value RefGrowth::get_config_by_field(const Value& name, const Value& field) {
  calls.push_back("get_config_by_field");
  return extra_config->get(name).get(field);
}

Value RefGrowth::get_fight_point_attribs(const Value& class_id) {
  calls.push_back("get_fight_point_attribs");
  return fight_point_attribs->get(class_id);
}

Value RefGrowth::get_star_value(const Value& class_id, const Value& star) {
  calls.push_back("get_star_value");
  return star_values->get(class_id).get(star);
}

Value RefGrowth::get_star_base_attrib(const Value& class_id, const Value& star, const Value& name) {
  calls.push_back("get_star_base_attrib");
  return star_base->get(class_id).get(star).get(name);
}

Value RefGrowth::get_pokemon_config(const Value& class_id) {
  calls.push_back("get_pokemon_config");
  return pokemon_configs->get(class_id);
}

Value RefGrowth::get_attrib_field() {
  calls.push_back("get_attrib_field");
  return attrib_field;
}

Value RefGrowth::get_s_point_by_pokemon_ob(Pet* pet) {
  calls.push_back("get_s_point_by_pokemon_ob");
  auto* p = dynamic_cast<RefPet*>(pet);
  if (!p) throw ConfigError("get_s_point_by_pokemon_ob: not a reference companion pet");
  return p->s_point;
}

// Tests for presence alone, unlike is_artifact: a designator listed with false still counts, and
// get_pokemon_rid then answers that false.
bool RefGrowth::is_pokemon_rid(const Value& rid) {
  calls.push_back("is_pokemon_rid");
  return !pokemon_rids->get(rid).is_nil();
}

Value RefGrowth::get_pokemon_rid(const Value& rid) {
  calls.push_back("get_pokemon_rid");
  return pokemon_rids->get(rid);
}

}  // namespace host::reference
