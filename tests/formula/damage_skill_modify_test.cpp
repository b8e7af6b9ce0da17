// The skill-effect damage pass: every expected number worked out by hand from the rules.
#include "common/skill_modify.h"
#include "formula/skill_modify_support.h"

namespace {

using namespace skill_modify_test;

// Covers the damage raises that come from the call's data and from the skill's own options:
// skill_damage_up, use count, attribute steps, speed and action-bar lead. The hit starts from a
// damage of 100, so an expected 112.5 reads as a raise of 12.5 percent, with the fraction kept.
TEST(DamageSkillModify, DamageUpsFromContextAndOptions) {
  // Attribute steps round the percent, not the step count: attack 550 / 100 x 3 = 16.5, rounded to
  // 16, where whole steps would give 15. The rune row adds 5 x 2 to effect 40, so 50 / 10 x 2 = 10
  // percent, and the rune is flagged as used. Abs speed takes the distance either way: 80 against
  // 110 is 30 x 0.5 = 15. Lead is measured against base_len: 30 to 80 of 100 is 50 percent, five
  // steps of 10 at 5 each. With both members already past base_len, the 10 between them earns
  // nothing.
  run_table(R"([
    {"name": "skill_damage_up keeps its fraction", "data": {"skill_damage_up": 12.5}, "want_damage": 112.5},
    {"name": "use count capped", "hit": {"use_count_damage_up": 10, "use_count_damage_up_max": 25},
     "a": {"skill_use_list": {"7": {"count": 3}}}, "want_damage": 125},
    {"name": "use count uncapped", "hit": {"use_count_damage_up": 10},
     "a": {"skill_use_list": {"7": {"count": 3}}}, "want_damage": 130},
    {"name": "use count without an entry", "hit": {"use_count_damage_up": 10},
     "a": {"skill_use_list": {"8": {"count": 3}}}, "want_damage": 100},
    {"name": "use count entry without count", "hit": {"use_count_damage_up": 10},
     "a": {"skill_use_list": {"7": {}}}, "want_damage": 100},
    {"name": "damage_up_by_fields rounds the percent down", "a": {"attrib": {"attack": 550}},
     "hit": {"damage_up_by_fields": {"field": "attack", "value": 100, "up_value": 3, "max": 20}}, "want_damage": 116},
    {"name": "damage_up_by_fields capped", "a": {"attrib": {"attack": 1000}},
     "hit": {"damage_up_by_fields": {"field": "attack", "value": 100, "up_value": 3, "max": 20}}, "want_damage": 120},
    {"name": "damage_up_by_fields on effect flags the rune", "a": {"attrib": {"effect": 40},
     "temp": {"rune_round_add_effect": {"add": 5, "round": 2}}},
     "hit": {"damage_up_by_fields": {"field": "effect", "value": 10, "up_value": 2}}, "want_damage": 110, "want_a_flag": true},
    {"name": "damage_up_by_fields on a missing attribute", "hit": {"damage_up_by_fields": {"field": "crit_power", "value": 10, "up_value": 2}}},
    {"name": "speed above the target", "t": {"stored": {"speed": 90}},
     "hit": {"speed_damage_up": {"speed": 100, "up_per": 2}}, "want_damage": 120},
    {"name": "speed below the target adds nothing", "t": {"stored": {"speed": 120}},
     "hit": {"speed_damage_up": {"speed": 100, "up_per": 2}}},
    {"name": "speed capped", "t": {"stored": {"speed": 90}},
     "hit": {"speed_damage_up": {"speed": 100, "up_per": 2, "up_max": 15}}, "want_damage": 115},
    {"name": "abs speed", "a": {"stored": {"speed": 80}}, "t": {"stored": {"speed": 110}},
     "hit": {"speed_damage_up": {"abs_speed": true, "up_per": 0.5}}, "want_damage": 115},
    {"name": "abs speed capped", "a": {"stored": {"speed": 80}}, "t": {"stored": {"speed": 110}},
     "hit": {"speed_damage_up": {"abs_speed": true, "up_per": 0.5, "up_max": 10}}, "want_damage": 110},
    {"name": "lead on the action bar", "base_len": 100, "a": {"len": 30}, "t": {"len": 80},
     "hit": {"damage_up_by_len": {"len_per": 10, "value": 5}}, "want_damage": 125},
    {"name": "lead with the default len_per", "base_len": 100, "a": {"len": 20}, "t": {"len": 50},
     "hit": {"damage_up_by_len": {"value": 10}}, "want_damage": 107},
    {"name": "no lead", "base_len": 100, "a": {"len": 150}, "t": {"len": 160}, "hit": {"damage_up_by_len": {"value": 10}}},
    {"name": "lead with the default value", "base_len": 100, "a": {"len": 30}, "t": {"len": 80},
     "hit": {"damage_up_by_len": {"len_per": 10}}}
  ])");
}

// Covers when_damage, where three parts multiply with each other: the label raise, one form picked
// from a chain of conditions, and the own-debuff and target-lost-HP counts that follow the chain.
// Within the chain only one form applies, so a row that expects two raises has to take them from
// different parts, as labels and cond_status do: 100 x 1.2 x 1.2 = 144.
TEST(DamageSkillModify, WhenDamageConditions) {
  // Step counting differs between the HP forms. Target HP counts whole steps: 75 percent / 20 =
  // 3.75, taken as 3, x 4 = 12. Lost HP keeps the fraction: own 25 percent / 10 = 2.5 x 3 = 7.5,
  // and target 40 percent / 15 x 3 = 8. The last row compounds 100 x 1.075 x 1.06 x 1.08 =
  // 123.066, the 1.06 being two debuffs at 3 each. Status 201 is not counted as a debuff, which is
  // why three held statuses give 10 percent and not 15.
  run_table(R"([
    {"name": "labels and cond_status both raise", "classes": {"900": {"labels": ["boss"]}},
     "t": {"stored": {"class_id": 900}, "buffs": {"101": 1}},
     "hit": {"when_damage": {"cond_labels": ["beast", "boss"], "cond_status": [105, 101], "damage_up": 20}}, "want_damage": 144},
    {"name": "labels raise once however many match", "classes": {"900": {"labels": ["boss", "beast"]}},
     "t": {"stored": {"class_id": 900}}, "hit": {"when_damage": {"cond_labels": ["boss", "beast"], "damage_up": 20}}, "want_damage": 120},
    {"name": "labels without a match", "classes": {"900": {"labels": ["beast"]}}, "t": {"stored": {"class_id": 900}},
     "hit": {"when_damage": {"cond_labels": ["boss"], "damage_up": 20}}},
    {"name": "target stacks capped", "t": {"buffs": {"102": 3}},
     "hit": {"when_damage": {"cond_statu_id": 102, "damage_up_stacks": 10, "max_damage_up": 25}}, "want_damage": 125},
    {"name": "target stacks", "t": {"buffs": {"102": 2}},
     "hit": {"when_damage": {"cond_statu_id": 102, "damage_up_stacks": 10}}, "want_damage": 120},
    {"name": "an instance without n counts one stack", "t": {"buffs": {"102": true}},
     "hit": {"when_damage": {"cond_statu_id": 102, "damage_up_stacks": 10}}, "want_damage": 110},
    {"name": "target stacks not held", "hit": {"when_damage": {"cond_statu_id": 102, "damage_up_stacks": 10}}},
    {"name": "own stacks", "a": {"buffs": {"103": 2}},
     "hit": {"when_damage": {"cond_self_statu_id": 103, "damage_up_stacks": 15}}, "want_damage": 130},
    {"name": "own statuses", "a": {"buffs": {"103": 1}},
     "hit": {"when_damage": {"cond_self_status": [104, 103], "damage_up": 50}}, "want_damage": 150},
    {"name": "own statuses not held", "t": {"buffs": {"103": 1}},
     "hit": {"when_damage": {"cond_self_status": [104, 103], "damage_up": 50}}},
    {"name": "target HP steps", "t": {"stored": {"hp": 750}},
     "hit": {"when_damage": {"cond_max_hp_per": 20, "damage_up_cnt": 4}}, "want_damage": 112},
    {"name": "target HP below one step", "t": {"stored": {"hp": 150}},
     "hit": {"when_damage": {"cond_max_hp_per": 20, "damage_up_cnt": 4}}},
    {"name": "own lost HP counts fractional steps", "a": {"stored": {"hp": 750}},
     "hit": {"when_damage": {"lost_hp_per": 10, "damage_up_cnt": 3}}, "want_damage": 107.5},
    {"name": "alignment matches", "classes": {"900": {"good_evil_type": 2}}, "t": {"stored": {"class_id": 900}},
     "hit": {"when_damage": {"good_evil_type": 2, "damage_up": 30}}, "want_damage": 130},
    {"name": "alignment differs", "classes": {"900": {"good_evil_type": 2}}, "t": {"stored": {"class_id": 900}},
     "hit": {"when_damage": {"good_evil_type": 1, "damage_up": 30}}},
    {"name": "own debuffs", "a": {"buffs": {"101": 1, "102": 1, "201": 1}},
     "hit": {"when_damage": {"self_debuff_count": 1, "damage_up_cnt": 5}}, "want_damage": 110},
    {"name": "target lost HP", "t": {"stored": {"hp": 600}},
     "hit": {"when_damage": {"tar_lost_hp_per": 15, "damage_up_cnt": 3}}, "want_damage": 108},
    {"name": "chain, own debuffs and target lost HP compound", "a": {"stored": {"hp": 750}, "buffs": {"101": 1, "102": 1}},
     "t": {"stored": {"hp": 600}},
     "hit": {"when_damage": {"lost_hp_per": 10, "self_debuff_count": true, "tar_lost_hp_per": 15, "damage_up_cnt": 3}},
     "want_damage": 123.066}
  ])");
}

// The first form whose keys are all set is the only one tried, even when its condition fails;
// each pair shows the number the later form would have given.
TEST(DamageSkillModify, FirstFormWins) {
  // A form is chosen by its keys being present, and its condition is checked only afterwards, so
  // reordering the forms changes results. In the speed row the target's 120 beats the configured
  // 100 and nothing is added, though abs_speed would have given (200 - 120) x 2 = 160 percent.
  // False counts as absent but 0 counts as present: cond_statu 0 claims the slot and blocks the
  // field form's 5 + 300 x 50 / 100 = 155. In the same way a flat be-hit amount of 0 suppresses
  // the 100 that 10 percent of max HP would bring.
  run_table(R"([
    {"name": "cond_status fails, cond_statu_id not tried", "t": {"buffs": {"102": 3}},
     "hit": {"when_damage": {"cond_status": [101], "damage_up": 20, "cond_statu_id": 102, "damage_up_stacks": 10}}},
    {"name": "cond_statu_id alone", "t": {"buffs": {"102": 3}},
     "hit": {"when_damage": {"cond_statu_id": 102, "damage_up_stacks": 10}}, "want_damage": 130},
    {"name": "cond_status without damage_up is no form", "t": {"buffs": {"102": 3}},
     "hit": {"when_damage": {"cond_status": [101], "cond_statu_id": 102, "damage_up_stacks": 10}}, "want_damage": 130},
    {"name": "target stacks fail, own stacks not tried", "a": {"buffs": {"103": 2}},
     "hit": {"when_damage": {"cond_statu_id": 102, "cond_self_statu_id": 103, "damage_up_stacks": 15}}},
    {"name": "cond_statu not held, field form not tried", "a": {"attrib": {"attack": 300}},
     "hit": {"calc_extra_damage": {"cond_statu": 103, "value": 30, "field": "attack", "a": 5, "b": 50}}},
    {"name": "field form alone", "a": {"attrib": {"attack": 300}},
     "hit": {"calc_extra_damage": {"field": "attack", "a": 5, "b": 50}}, "want_extra": 155},
    {"name": "cond_statu_ex not held, no HP paid", "a": {"stored": {"hp": 800}},
     "hit": {"calc_extra_damage": {"cond_statu_ex": 103, "value": 30, "cost_self_now_hp_per": 50}}, "want_a_hp": 800},
    {"name": "cost_now_hp_per comes before apo_status", "t": {"buffs": {"101": 1}},
     "hit": {"calc_extra_damage": {"apo_status": [101], "value": 40, "cost_now_hp_per": 10}}, "want_extra": 100},
    {"name": "speed form fails, abs_speed not tried", "a": {"stored": {"speed": 200}}, "t": {"stored": {"speed": 120}},
     "hit": {"speed_damage_up": {"speed": 100, "abs_speed": true, "up_per": 2}}},
    {"name": "a form key set to false is no key", "t": {"buffs": {"102": 3}},
     "hit": {"when_damage": {"cond_status": false, "damage_up": 20, "cond_statu_id": 102, "damage_up_stacks": 10}}, "want_damage": 130},
    {"name": "a form key of 0 is set", "a": {"attrib": {"attack": 300}},
     "hit": {"calc_extra_damage": {"cond_statu": 0, "value": 30, "field": "attack", "a": 5, "b": 50}}},
    {"name": "speed set to false falls to abs_speed", "a": {"stored": {"speed": 80}}, "t": {"stored": {"speed": 110}},
     "hit": {"speed_damage_up": {"speed": false, "abs_speed": true, "up_per": 0.5}}, "want_damage": 115},
    {"name": "flat be-hit extra damage of 0 still wins over the percent", "t": {"temp": {"buff_be_hit_extra_damage": {"extra_damage": 0, "extra_damage_per": 10}}}},
    {"name": "flat be-hit extra damage wins over the percent", "t": {"temp": {"buff_be_hit_extra_damage": {"extra_damage": 25, "extra_damage_per": 10}}},
     "want_extra": 25}
  ])");
}

// Covers extra_damage, a separate sum that the percent raises do not touch. Besides the amount,
// rows with want_clears check which statuses the hit uses up: cond_statu and cond_statu_list
// remove what they counted, while cond_statu_ex and no_cost leave it in place.
TEST(DamageSkillModify, ExtraDamage) {
  // Attribute forms compute a + attribute x b / 100, then apply the caps: 10 + 150 = 160 passes
  // max 200 but is cut to 5 percent of 1000 HP, 50. HP percents are rounded down before
  // multiplying: 2 of 3 HP lost is 66, x 1.5 = 99, not 100. A chance lands when the roll is at or
  // below percent, so 30 succeeds and 31 fails. A missing a counts as 0 in the special-skill
  // record but switches off the status record. The be-hit cap of 5 percent of 10 HP rounds to 0
  // and is then ignored instead of wiping out the damage.
  run_table(R"([
    {"name": "last special-skill effect, capped by the target's max HP", "a": {"attrib": {"attack": 1000},
     "temp": {"last_wj_cond_effect_success": {"calc_extra_damage": {"field": "attack", "a": 10, "b": 15, "max": 200, "max_tar_hp_per": 5}}}},
     "want_extra": 50},
    {"name": "last special-skill effect, a defaults to 0", "a": {"attrib": {"attack": 1000},
     "temp": {"last_wj_cond_effect_success": {"calc_extra_damage": {"field": "attack", "b": 15}}}}, "want_extra": 150},
    {"name": "last special-skill effect below 1", "a": {"attrib": {"attack": 1000},
     "temp": {"last_wj_cond_effect_success": {"calc_extra_damage": {"field": "attack", "a": -200, "b": 15}}}}},
    {"name": "own stacks, status removed", "a": {"buffs": {"103": 2}},
     "hit": {"calc_extra_damage": {"cond_statu": 103, "value": 30}}, "want_extra": 60, "want_clears": [103]},
    {"name": "own status not held", "hit": {"calc_extra_damage": {"cond_statu": 103, "value": 30}}},
    {"name": "status list summed once, all removed", "a": {"buffs": {"103": 2, "104": 1, "106": 3}},
     "hit": {"calc_extra_damage": {"cond_statu_list": [103, 104, 106], "value": 10}}, "want_extra": 60, "want_clears": [103, 104, 106]},
    {"name": "status list with no_cost", "a": {"buffs": {"103": 2, "104": 1, "106": 3}},
     "hit": {"calc_extra_damage": {"cond_statu_list": [103, 104, 106], "value": 10, "no_cost": 1}}, "want_extra": 60},
    {"name": "status list partly held", "a": {"buffs": {"103": 2, "106": 3}},
     "hit": {"calc_extra_damage": {"cond_statu_list": [103, 105, 106], "value": 10}}, "want_extra": 50, "want_clears": [103, 106]},
    {"name": "own stacks, status kept", "a": {"buffs": {"103": 2}},
     "hit": {"calc_extra_damage": {"cond_statu_ex": 103, "value": 30}}, "want_extra": 60},
    {"name": "target's HP share, capped", "t": {"stored": {"hp": 1001}},
     "hit": {"calc_extra_damage": {"cost_now_hp_per": 10, "max": 50}}, "want_extra": 50},
    {"name": "target's HP share rounded down", "t": {"stored": {"hp": 1001}},
     "hit": {"calc_extra_damage": {"cost_now_hp_per": 10}}, "want_extra": 100},
    {"name": "own attribute capped by max", "a": {"attrib": {"attack": 300}},
     "hit": {"calc_extra_damage": {"field": "attack", "a": 5, "b": 50, "max": 100}}, "want_extra": 100},
    {"name": "own attribute capped by the target's max HP", "a": {"attrib": {"attack": 300}}, "t": {"stored": {"max_hp": 2000, "hp": 2000}},
     "hit": {"calc_extra_damage": {"field": "attack", "a": 5, "b": 50, "max_tar_hp_per": 6}}, "want_extra": 120},
    {"name": "target attribute", "t": {"attrib": {"defense": 200}},
     "hit": {"calc_extra_damage": {"tar_field": "defense", "a": 0, "b": 25}}, "want_extra": 50},
    {"name": "status condition on the target", "t": {"buffs": {"101": 1}},
     "hit": {"calc_extra_damage": {"apo_status": [101], "value": 40}}, "want_extra": 40},
    {"name": "status condition not met", "hit": {"calc_extra_damage": {"apo_status": [101], "value": 40}}},
    {"name": "target HP percent", "t": {"stored": {"hp": 1, "max_hp": 3}},
     "hit": {"calc_extra_damage": {"tar_hp_per": 1, "value": 2}}, "want_extra": 66},
    {"name": "target lost HP percent", "t": {"stored": {"hp": 1, "max_hp": 3}},
     "hit": {"calc_extra_damage": {"tar_lost_hp_per": 1, "value": 1.5}}, "want_extra": 99},
    {"name": "own lost HP percent", "a": {"stored": {"hp": 750}},
     "hit": {"calc_extra_damage": {"self_lost_hp_per": true, "value": 3}}, "want_extra": 75},
    {"name": "target debuffs", "t": {"buffs": {"101": 1, "102": 1, "201": 1}},
     "hit": {"calc_extra_damage": {"tar_debuff_count": 1, "value": 7}}, "want_extra": 14},
    {"name": "last dead member", "a": {"temp": {"last_dead_member_effect": {"extra_damage": 33}}}, "want_extra": 33},
    {"name": "chance lands", "hit": {"extra_damage": 80, "percent": 30}, "draws": [[1, 100, 30]], "want_extra": 80},
    {"name": "chance fails", "hit": {"extra_damage": 80, "percent": 30}, "draws": [[1, 100, 31]]},
    {"name": "extra damage without a chance draws nothing", "hit": {"extra_damage": 80}},
    {"name": "improvement", "a": {"temp": {"improvement": {"extra_damage": 12}}}, "want_extra": 12},
    {"name": "be-hit percent of the holder's max HP", "t": {"temp": {"buff_be_hit_extra_damage": {"extra_damage_per": 10}}},
     "want_extra": 100},
    {"name": "be-hit percent capped by the attacker's max HP", "t": {"temp": {"buff_be_hit_extra_damage": {"extra_damage_per": 10, "max_hp_per": 5}}},
     "want_extra": 50},
    {"name": "be-hit cap of 0 does not apply", "a": {"stored": {"max_hp": 10, "hp": 10}},
     "t": {"temp": {"buff_be_hit_extra_damage": {"extra_damage_per": 10, "max_hp_per": 5}}}, "want_extra": 100},
    {"name": "status extra by attribute", "a": {"attrib": {"attack": 300}, "temp": {"buff_calc_extra_damage": {"field": "attack", "a": 3, "b": 10}}},
     "want_extra": 33},
    {"name": "status extra without a", "a": {"attrib": {"attack": 300}, "temp": {"buff_calc_extra_damage": {"field": "attack", "b": 10}}}},
    {"name": "critical extra damage is kept", "critical": true, "extra": 40,
     "a": {"temp": {"improvement": {"extra_damage": 12}, "last_dead_member_effect": {"extra_damage": 33}}}, "want_extra": 85}
  ])");
}

// Paying HP never kills; what is paid goes through the attacker's own damage path.
TEST(DamageSkillModify, SelfHpCost) {
  // The cost is the rounded-down share of current HP, held to at most HP - 1, and the extra damage
  // is the HP really paid times value. For 555 HP at 30 percent, 166.5 becomes 166, giving 332
  // extra and 389 HP left. At 250 percent of 40 HP the share of 100 is held to 39. A share that
  // comes to 0 pays nothing and therefore adds nothing.
  run_table(R"([
    {"name": "all of it leaves 1 hp", "a": {"stored": {"hp": 500}},
     "hit": {"calc_extra_damage": {"cost_self_now_hp_per": 100, "value": 2}}, "want_extra": 998, "want_a_hp": 1},
    {"name": "a share rounded down", "a": {"stored": {"hp": 555}},
     "hit": {"calc_extra_damage": {"cost_self_now_hp_per": 30, "value": 2}}, "want_extra": 332, "want_a_hp": 389},
    {"name": "more than all of it", "a": {"stored": {"hp": 40}},
     "hit": {"calc_extra_damage": {"cost_self_now_hp_per": 250, "value": 1}}, "want_extra": 39, "want_a_hp": 1},
    {"name": "at 1 hp nothing is paid", "a": {"stored": {"hp": 1}},
     "hit": {"calc_extra_damage": {"cost_self_now_hp_per": 100, "value": 2}}, "want_a_hp": 1},
    {"name": "a cost that rounds to 0", "a": {"stored": {"hp": 50}},
     "hit": {"calc_extra_damage": {"cost_self_now_hp_per": 1, "value": 2}}, "want_a_hp": 50}
  ])");

  // The table can only show the HP left, which a direct write to the HP would also satisfy. This
  // hit looks at the recorded host calls to prove that the payment was made through
  // receive_damage.
  Hit hit(test_support::J(
      R"({"a": {"stored": {"hp": 500}}, "hit": {"calc_extra_damage": {"cost_self_now_hp_per": 100, "value": 2}}})"));
  hit.run(Value());
  // Comparing the whole text pins down a single call: 499 (500 held to HP - 1), the self-damage
  // type, and the attacker as both receiver and source. The number is the HP paid, not the 998
  // extra damage dealt from it.
  EXPECT_EQ(R"({"op":"receive_damage","member":"a","damage":499,"stype":)" + std::to_string(host::RECEIVE_SELF_DAMAGE) +
                R"(,"source":"a"};)",
            hit.calls("receive_damage"));

  // At 1 HP the payable amount is 0. The call must then be left out altogether, since a
  // receive_damage of 0 would still show up in the record.
  Hit none(test_support::J(
      R"({"a": {"stored": {"hp": 1}}, "hit": {"calc_extra_damage": {"cost_self_now_hp_per": 100, "value": 2}}})"));
  none.run(Value());
  EXPECT_EQ("", none.calls("receive_damage"));
}

// Pins the order of the steps inside one pass. The rows are built so that swapping two
// neighbouring steps changes a number, a flag or the meaning of a random draw.
TEST(DamageSkillModify, StepOrder) {
  // The rune cuts 100 to 40 and min_damage lifts it to 50; the other way round it would stay at
  // 40. Paying half of the HP first gives the loss rune 50 percent lost / 10 x 2 = 10 percent,
  // where reading the HP before the payment would give nothing. In the draw row 25 lands the 30
  // percent chance and 45 misses the rune's 40; with the draws swapped the rune would cut and the
  // extra damage would fail. The last row multiplies 1.1 x 1.1 x 1.2 to 145.2, while the extra
  // damage stays 2 x 7 = 14.
  run_table(R"([
    {"name": "min_damage after the rune cuts", "hit": {"min_damage": 50}, "t": {"temp": {"rune_damage_del": {"del_per": 60}}},
     "want_damage": 50, "want_t_flag": true},
    {"name": "min_damage raises", "damage": 20, "hit": {"min_damage": 50}, "want_damage": 50},
    {"name": "min_damage leaves a larger damage", "damage": 80, "hit": {"min_damage": 50}, "want_damage": 80},
    {"name": "the rune reads the HP the attacker has just paid", "a": {"temp": {"rune_loss_hp_add_damage": {"loss_hp_per": 10, "add_per": 2}}},
     "hit": {"calc_extra_damage": {"cost_self_now_hp_per": 50, "value": 0}}, "want_damage": 110, "want_a_flag": true, "want_a_hp": 500},
    {"name": "the chance extra damage draws before the rune block",
     "hit": {"extra_damage": 80, "percent": 30}, "t": {"temp": {"rune_probability_del_damage": {"percent": 40, "del_per": 50}}},
     "draws": [[1, 100, 25], [1, 100, 45]], "want_extra": 80},
    {"name": "status damage-ups after the runes", "t": {"buffs": {"101": 1, "201": 1}},
     "a": {"temp": {"buff_cond_status": {"cond_status": [101], "damage_up": 10}, "buff_effect_type": {"effect_type": 1, "damage_up": 20}}},
     "want_damage": 132},
    {"name": "status condition not met", "t": {"buffs": {"201": 1}},
     "a": {"temp": {"buff_cond_status": {"cond_status": [101], "damage_up": 10}, "buff_effect_type": {"effect_type": 2, "damage_up": 20}}}},
    {"name": "all families compound", "data": {"skill_damage_up": 10}, "a": {"buffs": {"103": 2}, "temp": {"rune_attack_after_add_damage": {"up_per": 20}}},
     "hit": {"when_damage": {"cond_self_statu_id": 103, "damage_up_stacks": 5}, "calc_extra_damage": {"cond_statu_ex": 103, "value": 7}},
     "want_damage": 145.2, "want_extra": 14, "want_a_flag": true}
  ])");
}

// A divisor of 0 or below turns its rule off.
TEST(DamageSkillModify, ZeroDivisorsTurnTheRuleOff) {
  // The rows set up HP, attributes or positions that would earn a raise with a usable divisor, so
  // it is the divisor that stops them. The negative one matters as well: 40 percent lost / -15 x 3
  // = -8 would turn a raise into a cut to 92.
  run_table(R"([
    {"name": "cond_max_hp_per 0", "hit": {"when_damage": {"cond_max_hp_per": 0, "damage_up_cnt": 4}}},
    {"name": "lost_hp_per 0", "a": {"stored": {"hp": 750}}, "hit": {"when_damage": {"lost_hp_per": 0, "damage_up_cnt": 3}}},
    {"name": "tar_lost_hp_per below 0", "t": {"stored": {"hp": 600}}, "hit": {"when_damage": {"tar_lost_hp_per": -15, "damage_up_cnt": 3}}},
    {"name": "damage_up_by_fields value 0", "a": {"attrib": {"attack": 550}},
     "hit": {"damage_up_by_fields": {"field": "attack", "value": 0, "up_value": 3}}},
    {"name": "len_per 0", "base_len": 100, "a": {"len": 30}, "t": {"len": 80}, "hit": {"damage_up_by_len": {"len_per": 0, "value": 5}}},
    {"name": "loss_hp_per 0", "a": {"stored": {"hp": 500}, "temp": {"rune_loss_hp_add_damage": {"loss_hp_per": 0, "add_per": 5}}}},
    {"name": "hp_ask 0", "t": {"stored": {"hp": 500}}, "a": {"temp": {"rune_hp_win_opp_add_damage": {"hp_ask": 0, "add_per": 5, "max_add_per": 50}}}}
  ])");
}

// Options of the wrong shape are no form: they add nothing and change nothing.
TEST(DamageSkillModify, MalformedOptionsAddNothing) {
  // Types are matched strictly and nothing is converted: the text "20" is not the number 20, and a
  // bare 101 is not the list [101]. The options have to be checked before any cost is taken. In
  // the row with value "30", status 103 is held and would count, yet it must not be removed for a
  // form that cannot pay out.
  run_table(R"([
    {"name": "when_damage not a record", "t": {"buffs": {"101": 1}}, "hit": {"when_damage": 5}},
    {"name": "cond_status not a list", "t": {"buffs": {"101": 1}}, "hit": {"when_damage": {"cond_status": 101, "damage_up": 20}}},
    {"name": "damage_up not a number", "t": {"buffs": {"101": 1}}, "hit": {"when_damage": {"cond_status": [101], "damage_up": "20"}}},
    {"name": "status id not a number", "a": {"buffs": {"103": 2}}, "hit": {"calc_extra_damage": {"cond_statu": "103", "value": 30}}},
    {"name": "value not a number keeps the status", "a": {"buffs": {"103": 2}}, "hit": {"calc_extra_damage": {"cond_statu": 103, "value": "30"}}},
    {"name": "status list not a list", "a": {"buffs": {"103": 2}}, "hit": {"calc_extra_damage": {"cond_statu_list": 103, "value": 10}}},
    {"name": "field not a name", "a": {"attrib": {"attack": 550}}, "hit": {"damage_up_by_fields": {"field": 7, "value": 10, "up_value": 2}}},
    {"name": "use count not a number", "a": {"skill_use_list": {"7": {"count": 3}}}, "hit": {"use_count_damage_up": "ten"}},
    {"name": "skill_use_list not a map", "a": {"skill_use_list": 5}, "hit": {"use_count_damage_up": 10}},
    {"name": "rune record not a record", "t": {"temp": {"rune_damage_del": 5, "rune_probability_del_damage": [30]}}},
    {"name": "effect type not a number", "t": {"buffs": {"201": 1}}, "a": {"temp": {"buff_effect_type": {"effect_type": "buff", "damage_up": 10}}}}
  ])");
}

// Broken limits abandon the call before anything changes.
TEST(DamageSkillModify, ConfigurationErrorsChangeNothing) {
  // Each case pairs one configuration fault with a cond_statu cost on status 103 that would
  // succeed by itself, so a fault noticed too late shows up as a lost status. The faults are a
  // base_len of 0, no battle, a target max HP of 0, an abs_speed comparison with no speed given
  // for the attacker, and class 901 with no class entry. The speed case also reads effect with a
  // round rune present, which would flag the rune if its use were marked before the speed check.
  const char* cases[] = {
      R"({"base_len": 0, "a": {"len": 30, "buffs": {"103": 2}}, "t": {"len": 80},
          "hit": {"damage_up_by_len": {"value": 5}, "calc_extra_damage": {"cond_statu": 103, "value": 30}}})",
      R"({"no_battle": true, "a": {"len": 30, "buffs": {"103": 2}}, "t": {"len": 80},
          "hit": {"damage_up_by_len": {"value": 5}, "calc_extra_damage": {"cond_statu": 103, "value": 30}}})",
      R"({"t": {"stored": {"max_hp": 0}}, "a": {"buffs": {"103": 2}}, "hit": {"calc_extra_damage": {"cond_statu": 103, "value": 30}}})",
      R"({"t": {"stored": {"speed": 90}}, "a": {"buffs": {"103": 2}, "attrib": {"effect": 40}, "temp": {"rune_round_add_effect": {"add": 5}}},
          "hit": {"damage_up_by_fields": {"field": "effect", "value": 10, "up_value": 2},
                  "speed_damage_up": {"abs_speed": true, "up_per": 1}, "calc_extra_damage": {"cond_statu": 103, "value": 30}}})",
      R"({"t": {"stored": {"class_id": 901}}, "a": {"buffs": {"103": 2}},
          "hit": {"when_damage": {"good_evil_type": 1, "damage_up": 30}, "calc_extra_damage": {"cond_statu": 103, "value": 30}}})",
  };
  // A new hit is built for each case, so a change left by one cannot hide in the next. The trace
  // prints the case text, because the assertions below are the same for all of them.
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    Hit hit(test_support::J(c));
    EXPECT_THROW(hit.run(Value()), host::ConfigError);
    // From here on, the checks look for partial work after the throw: damage still at its starting
    // 100, no extra damage, no host call made, status 103 still held and no rune flagged on the
    // attacker. A caller that catches the error can then rely on the members and the hit record
    // being as they were.
    EXPECT_EQ(100, hit.damage());
    EXPECT_EQ(0, hit.extra());
    EXPECT_TRUE(hit.h.host_calls.empty());
    EXPECT_FALSE(hit.a->buffs->get(103).is_nil());
    EXPECT_FALSE(Hit::flagged(hit.a));
  }

  // The second group passes broken arguments instead of broken settings: a null target, a hit
  // record that is a plain number, and a record whose damage is text. All three must raise
  // ConfigError.
  Hit hit(test_support::J("{}"));
  EXPECT_THROW(formula::CALC_DAMAGE_SKILL_MODIFY(hit.a, nullptr, hit.skill, Value(), Value(1), hit.info),
               host::ConfigError);
  EXPECT_THROW(formula::CALC_DAMAGE_SKILL_MODIFY(hit.a, hit.t, hit.skill, Value(), Value(1), Value(5)),
               host::ConfigError);
  // This overwrites the damage in the shared record, so it has to stay last. Done earlier, it
  // would give the null-target call a second fault and that check could pass for the wrong reason.
  hit.info.table().set("damage"_k, "lots");
  EXPECT_THROW(formula::CALC_DAMAGE_SKILL_MODIFY(hit.a, hit.t, hit.skill, Value(), Value(1), hit.info),
               host::ConfigError);
}

// The pass writes damage and extra_damage and nothing else of the record; the host reaches it by name.
TEST(DamageSkillModify, WritesOnlyItsTwoNumbers) {
  // Starts from a critical hit that already carries 40 extra damage, so the record has fields the
  // pass could wrongly reset.
  Hit hit(test_support::J(R"({"critical": true, "extra": 40, "data": {"skill_damage_up": 50}})"));
  // Calling through the registered name also checks the registration and the argument order:
  // attacker, target, skill, data, the number 1 and the hit record. The result is read from
  // hit.info, which the pass changes in place.
  host::call("CALC_DAMAGE_SKILL_MODIFY", {Value(hit.a), Value(hit.t), hit.skill,
                                          test_support::J(R"({"skill_damage_up": 50})"), Value(1), hit.info});
  // Comparing the whole serialized record makes an added, dropped or altered key fail the test.
  // Damage goes from 100 to 150 through the 50 percent raise, and the 40 extra damage stays
  // because no extra-damage rule applies.
  EXPECT_EQ(R"({"damage":150,"damage_type":)" + std::to_string(host::DAMAGE_TYPE_CRITICAL) +
                R"(,"is_critical":1,"extra_damage":40})",
            host::to_json(hit.info));
}

}  // namespace

namespace {

// The damage chain runs the pass on its hit and rounds its fractions down once afterwards.
TEST(DamageSkillModify, InsideTheDamageChain) {
  using skill_modify_test::Hit;
  // The scripted draws are a roll of 50 from 1 to 100 and a roll of 100 from 90 to 110, in the
  // order the chain asks for them. Attack 100, defense 0 and critical 0 keep the base damage easy
  // to work out by hand.
  Hit hit(test_support::J(R"({"a": {"attrib": {"attack": 100, "critical": 0}}, "t": {"attrib": {"defense": 0}},
                              "draws": [[1, 100, 50], [90, 110, 100]]})"));
  Value skill = test_support::J(R"({"skill_id": 7, "power_list": [100], "skill_use_effect": {},
                                    "skill_hit_effect": {"calc_extra_damage": {"tar_hp_per": 1, "value": 0.5}}})");
  // The two type fields are set in code because JSON text cannot refer to the host's constants.
  skill.table().set("skill_type"_k, host::SKILL_TYPE_NORMAL);
  skill.table().set("attack_type"_k, host::ATTACK_TYPE_PHYSICAL);
  // base = floor(100 x 100 / (100 + 1)) = 99; the pass raises it by 12.5 percent to 111.375.
  Value info = host::call1(
      "CALC_DAMAGE", {Value(hit.a), Value(hit.t), skill, test_support::J(R"({"skill_damage_up": 12.5})"), Value(1)});
  // The chain builds its own record and returns it, so the numbers are read from info and not from
  // hit. A missing or non-integer field falls back to -1 and fails the comparison.
  EXPECT_EQ(111, info.get("damage"_k).int_or(-1)) << host::to_json(info);
  // The target is at full HP, so 100 percent x 0.5 = 50. The hit effect here comes from the
  // skill's own skill_hit_effect, which shows that the chain hands it on to the pass.
  EXPECT_EQ(50, info.get("extra_damage"_k).int_or(-1));
  // An empty problem text together with no draws left means the chain asked for exactly these two
  // ranges in this order, so the pass added no draw of its own.
  EXPECT_EQ("", hit.h.random().problem());
  EXPECT_EQ(0u, hit.h.random().remaining());
}

}  // namespace

namespace {

// The soldier battle's pass lacks two forms and adds a step after the runes; the shared body
// takes both as parameters.
TEST(DamageSkillModify, TwinDifferencesAreParameters) {
  using skill_modify_test::Hit;
  // Switching a form off must let the next form in the chain be tried, as if the keys of the
  // missing one were not there. The added step receives the damage by reference and changes it in
  // place; halving is an easily recognised effect.
  rules::SkillModifyTwin twin;
  twin.self_statu_stacks_form = false;
  twin.statu_list_form = false;
  twin.after_runes = [](const host::BattleServices&, host::Member*, host::Member*, double& d) { d *= 0.5; };

  // Both option groups name a form the twin lacks followed by one it has: cond_self_statu_id
  // before cond_self_status, and cond_statu_list before cond_statu_ex. One input therefore takes
  // different paths in the two passes. The min_damage of 50 is below both results, so it does not
  // affect them.
  const char* c = R"({"a": {"buffs": {"103": 2}}, "t": {"temp": {"rune_damage_del": {"del_per": 20}}},
      "hit": {"min_damage": 50,
              "when_damage": {"cond_self_statu_id": 103, "damage_up_stacks": 15, "cond_self_status": [103], "damage_up": 50},
              "calc_extra_damage": {"cond_statu_list": [103], "cond_statu_ex": 103, "value": 10}}})";

  // Ordinary: own stacks 2 x 15 = 30 percent, then the rune cut: 130 x 0.8 = 104; the list form
  // takes and removes the status: x = 20.
  Hit ordinary(test_support::J(c));
  ordinary.run(Value());
  skill_modify_test::expect_near(104, ordinary.damage(), "damage");
  skill_modify_test::expect_near(20, ordinary.extra(), "extra_damage");
  EXPECT_TRUE(ordinary.a->buffs->get(103).is_nil());

  // Without the two forms: the own-status form raises 50 percent (150), the cut gives 120, the
  // twin's own step halves it to 60, and min_damage comes after it; the status stays.
  Hit soldier(test_support::J(c));
  // Calls the shared body directly, since the twin settings and the soldier battle's services have
  // to be passed in by hand. The empty table stands for data without any raise.
  rules::skill_modify(host::ctx().soldier(), twin, soldier.a, soldier.t, soldier.skill, Value(host::Table::make()),
                      soldier.info);
  skill_modify_test::expect_near(60, soldier.damage(), "damage");
  // Both passes reach 20 extra damage, 2 stacks x 10, so this number alone cannot tell which form
  // ran. The status does: the list form removes it, and cond_statu_ex keeps it.
  skill_modify_test::expect_near(20, soldier.extra(), "extra_damage");
  EXPECT_FALSE(soldier.a->buffs->get(103).is_nil());

  // The twin's step runs before min_damage: 100 cut to 80, halved to 40, raised to 50.
  Hit floor(test_support::J(R"({"t": {"temp": {"rune_damage_del": {"del_per": 20}}}, "hit": {"min_damage": 50}})"));
  // A separate hit is needed because the 60 above already exceeds min_damage. Here the order
  // shows: with min_damage applied first, 80 would pass untouched and then be halved to 40.
  rules::skill_modify(host::ctx().soldier(), twin, floor.a, floor.t, floor.skill, Value(host::Table::make()),
                      floor.info);
  skill_modify_test::expect_near(50, floor.damage(), "damage");
}

}  // namespace
