// The host's growth services, read outside battle by the hero and companion-pet attribute and
// fight-point rules. A game server implements these itself; tests install the reference versions.
#pragma once

#include <utility>

#include "host/objects.h"
#include "host/value.h"

namespace host {

// Bonus tables map an attribute name to a flat bonus and name_per to a percent bonus.

// HERO_BREAKTHROUGH_D
class HeroBreakthroughService {
 public:
  virtual ~HeroBreakthroughService() = default;
  virtual Value get_pet_activate_attrib(Hero* hero) = 0;  // bonus table
};

// RUNE_D
class RuneService {
 public:
  virtual ~RuneService() = default;
  // The rune bonus table (runes with their active suit) and the suit id, 0 or below for none.
  virtual std::pair<Value, Value> calc_pet_rune_attrib_value(Hero* hero) = 0;
  // The configuration entry of a suit ({add_f_s, ...}), or nil.
  virtual Value get_suit_attrib_config(const Value& suit_id) = 0;
};

// SKILL_TF_D: talents.
class TalentService {
 public:
  virtual ~TalentService() = default;
  virtual Value calc_pet_tf_attrib_value(Hero* hero) = 0;  // bonus table
  // Talent id -> talent level, of a hero (ob_or_id a hero object, tf nil) or of a class id and
  // talent value.
  virtual Value get_innate_info_by_ob_or_id(const Value& ob_or_id, const Value& tf) = 0;
  virtual Value get_config() = 0;  // talent id -> {add_f_s, ...}
};

// HERO_SKIN_D
class HeroSkinService {
 public:
  virtual ~HeroSkinService() = default;
  virtual Value get_pet_skin_attribs(Hero* hero) = 0;  // bonus table
};

// PET_FRIENDLY_D
class PetFriendlyService {
 public:
  virtual ~PetFriendlyService() = default;
  virtual Value get_pet_friendly_attrib(Hero* hero) = 0;  // bonus table
};

// ARTIFACT_D
class ArtifactService {
 public:
  virtual ~ArtifactService() = default;
  virtual Value get_pet_af_attrib_values(Hero* hero) = 0;  // bonus table, or nil
  virtual bool is_artifact(const Value& class_id) = 0;     // whether an item class is an artifact
};

// RELIC_D
class RelicService {
 public:
  virtual ~RelicService() = default;
  virtual Value get_pet_resonate_score(Hero* hero) = 0;  // a number, or nil
};

// EXTRA_CONFIG_D
class ExtraConfigService {
 public:
  virtual ~ExtraConfigService() = default;
  virtual Value get_config_by_field(const Value& name, const Value& field) = 0;
};

// The hero side of MONSTER_D beyond the class record itself (ClassService::get_monster_info).
class HeroTemplateService {
 public:
  virtual ~HeroTemplateService() = default;
  virtual Value get_fight_point_attribs(const Value& class_id) = 0;            // attribute name -> weight
  virtual Value get_star_value(const Value& class_id, const Value& star) = 0;  // a fraction, or nil
  virtual Value get_star_base_attrib(const Value& class_id, const Value& star, const Value& name) = 0;
};

// POKEMON_D: companion-pet templates.
class PokemonService {
 public:
  virtual ~PokemonService() = default;
  virtual Value get_pokemon_config(const Value& class_id) = 0;
  virtual Value get_attrib_field() = 0;                   // the six aptitude field names, in order
  virtual Value get_s_point_by_pokemon_ob(Pet* pet) = 0;  // the companion pet's skill fight points
};

// The host functions that tell a line-up's companion-pet designator from a hero rid.
class PokemonRidService {
 public:
  virtual ~PokemonRidService() = default;
  virtual bool is_pokemon_rid(const Value& rid) = 0;
  virtual Value get_pokemon_rid(const Value& rid) = 0;
};

struct GrowthServices {
  HeroBreakthroughService* HERO_BREAKTHROUGH_D = nullptr;
  RuneService* RUNE_D = nullptr;
  TalentService* SKILL_TF_D = nullptr;
  HeroSkinService* HERO_SKIN_D = nullptr;
  PetFriendlyService* PET_FRIENDLY_D = nullptr;
  ArtifactService* ARTIFACT_D = nullptr;
  RelicService* RELIC_D = nullptr;
  ExtraConfigService* EXTRA_CONFIG_D = nullptr;
  HeroTemplateService* MONSTER_D = nullptr;
  PokemonService* POKEMON_D = nullptr;
  PokemonRidService* rids = nullptr;
};

}  // namespace host
