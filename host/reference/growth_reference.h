// Reference growth services, heroes, companion pets and a player that owns them: plain in-memory
// tables that tests fill in. Install into a host context with RefGrowth::install.
//
// Choices left to the host, as this host makes them:
// - Each hero carries its own bonus tables; the services answer those tables themselves, not
//   copies (as a caching service would).
// - get_innate_info_by_ob_or_id(hero, nil) answers the hero's `innate`; (class id, tf) answers
//   innate_by_class[class id][tf], an empty map when unset.
// - get_star_value / get_star_base_attrib / get_fight_point_attribs / get_pokemon_config read their
//   tables by class id (and star, and name); unset answers nil.
// - is_artifact answers whether artifact_classes holds the class id with a value that is set.
// - A line-up designates its companion pet by a designator listed in pokemon_rids (designator ->
//   the companion pet's rid).
#pragma once

#include <string>
#include <vector>

#include "host/growth_services.h"
#include "host/services.h"

namespace host::reference {

class RefHero : public Hero {
 public:
  explicit RefHero(std::string name = "hero") : name(std::move(name)) {}
  std::string object_name() const override { return name; }
  bool is_pet() override { return pet; }
  Value query(Key key) override { return stored->get(key); }
  Value query_attrib(Key key) override { return attrib->get(key); }

  std::string name;
  bool pet = true;
  TableRef stored = Table::make();  // id, level, star, num
  TableRef attrib = Table::make();  // query_attrib
  // What the growth services answer for this hero.
  Value rune = Table::make();
  Value rune_suit = Value(0);
  Value talent = Table::make();
  Value breakthrough = Table::make();
  Value friendly = Table::make();
  Value skin = Table::make();
  Value artifact;                // nil: the artifact service gives nothing
  Value innate = Table::make();  // talent id -> talent level
  Value resonate;                // nil: the relic service gives nothing
};

class RefPet : public Pet {
 public:
  explicit RefPet(std::string name = "pokemon") : name(std::move(name)) {}
  std::string object_name() const override { return name; }
  Value query(Key key) override { return stored->get(key); }
  Value query_attrib(Key key) override { return attrib->get(key); }

  std::string name;
  TableRef stored = Table::make();  // id, level, num, the six aptitudes
  TableRef attrib = Table::make();
  Value s_point = Value(0);  // get_s_point_by_pokemon_ob
};

class RefGrowthPlayer : public Player {
 public:
  std::string object_name() const override { return "user"; }
  Value query(Key key) override { return stored->get(key); }
  Value query_temp(Key key) override { return temp->get(key); }
  void notify_dialog_ok(const std::string& text) override { dialogs.push_back(text); }
  void notify_dialog_tip(int64 tip_id, const Value& texts, int64 kind) override;
  Value get_pet(const Value& rid) override { return heroes->get(rid); }
  Value get_pet_by_id(const Value& id) override;
  Value get_pokemon(const Value& rid) override { return pokemons->get(rid); }

  TableRef stored = Table::make();
  TableRef temp = Table::make();
  TableRef heroes = Table::make();    // rid -> hero object
  TableRef pokemons = Table::make();  // rid -> companion-pet object
  std::vector<std::string> dialogs;   // notify_dialog_ok texts, in order
  std::vector<Value> tips;            // notify_dialog_tip calls: {tip_id, texts (a copy), kind}
};

class RefGrowth : public HeroBreakthroughService,
                  public RuneService,
                  public TalentService,
                  public HeroSkinService,
                  public PetFriendlyService,
                  public ArtifactService,
                  public RelicService,
                  public ExtraConfigService,
                  public HeroTemplateService,
                  public PokemonService,
                  public PokemonRidService {
 public:
  RefGrowth();
  // Points c.growth at these services.
  void install(Context& c) { c.growth = &services; }

  Value get_pet_activate_attrib(Hero* hero) override;
  std::pair<Value, Value> calc_pet_rune_attrib_value(Hero* hero) override;
  Value get_suit_attrib_config(const Value& suit_id) override;
  Value calc_pet_tf_attrib_value(Hero* hero) override;
  Value get_innate_info_by_ob_or_id(const Value& ob_or_id, const Value& tf) override;
  Value get_config() override;
  Value get_pet_skin_attribs(Hero* hero) override;
  Value get_pet_friendly_attrib(Hero* hero) override;
  Value get_pet_af_attrib_values(Hero* hero) override;
  bool is_artifact(const Value& class_id) override;
  Value get_pet_resonate_score(Hero* hero) override;
  Value get_config_by_field(const Value& name, const Value& field) override;
  Value get_fight_point_attribs(const Value& class_id) override;
  Value get_star_value(const Value& class_id, const Value& star) override;
  Value get_star_base_attrib(const Value& class_id, const Value& star, const Value& name) override;
  Value get_pokemon_config(const Value& class_id) override;
  Value get_attrib_field() override;
  Value get_s_point_by_pokemon_ob(Pet* pet) override;
  bool is_pokemon_rid(const Value& rid) override;
  Value get_pokemon_rid(const Value& rid) override;

  TableRef suits = Table::make();                // suit id -> {add_f_s}
  TableRef talent_config = Table::make();        // talent id -> {add_f_s}
  TableRef innate_by_class = Table::make();      // class id -> tf -> (talent id -> level)
  TableRef extra_config = Table::make();         // name -> field -> value
  TableRef fight_point_attribs = Table::make();  // class id -> attribute -> weight
  TableRef star_values = Table::make();          // class id -> star -> fraction
  TableRef star_base = Table::make();            // class id -> star -> attribute -> flat bonus
  TableRef pokemon_configs = Table::make();      // class id -> template
  Value attrib_field;                            // the aptitude field names
  TableRef pokemon_rids = Table::make();         // designator -> companion-pet rid
  TableRef artifact_classes = Table::make();     // item class id -> set when an artifact

  std::vector<std::string> calls;  // the operations asked, in order
  GrowthServices services;
};

}  // namespace host::reference
