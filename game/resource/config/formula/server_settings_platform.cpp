// Platform ids and game accounts of each publishing edition, the editions' and partner channels'
// keys, and the channels' minor-protection codes.
#include <string>

#include "formula/server_settings.h"

namespace formula {

namespace {

// Turns a publishing channel's identifiers into the game's platform ids and account names, hands
// out the editions' and channels' keys, and translates minor-protection values. No key stands in
// the code: formed_setting reads each one from the deployment settings by name and checks it
// against a Form, giving nil when it is unset and a ConfigError when its shape is wrong. For
// partner channels, channel_keys first finds which settings and forms apply. The lookup tables are
// constant, so the results depend only on the arguments and the deployment settings.
enum class Form { LowerHex32, Alnum32, Alnum19, BracedGuid, Letters7, Digits16 };

// The character tests compare ASCII ranges directly, so the process locale cannot widen what
// counts as a letter or digit.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }

template <class P>
bool all_of(const std::string& s, std::size_t len, P p) {
  // The length is exact and counted in bytes; a longer text with a valid beginning is refused.
  if (s.size() != len) return false;
  for (char c : s)
    if (!p(c)) return false;
  return true;
}

bool has_form(const std::string& s, Form f) {
  switch (f) {
    case Form::LowerHex32:
      return all_of(s, 32, is_lower_hex);
    case Form::Alnum32:
      return all_of(s, 32, is_alnum);
    case Form::Alnum19:
      return all_of(s, 19, is_alnum);
    case Form::Letters7:
      return all_of(s, 7, is_letter);
    case Form::Digits16:
      return all_of(s, 16, is_digit);
    case Form::BracedGuid: {
      // 38 characters: two braces, 32 digits and four dashes.
      if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
      for (std::size_t i = 1; i < 37; ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits, shifted by one for the opening brace, put the dashes
        // at 9, 14, 19 and 24.
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? s[i] != '-' : !is_upper_hex(s[i])) return false;
      }
      return true;
    }
  }
  // Reached only by a value that is none of the enumerators.
  return false;
}

// The wording completes the "must be" message of formed_setting, so it has to describe the same
// shape that has_form tests.
const char* form_name(Form f) {
  switch (f) {
    case Form::LowerHex32:
      return "32 lowercase hexadecimal digits";
    case Form::Alnum32:
      return "32 letters and digits";
    case Form::Alnum19:
      return "19 letters and digits";
    case Form::BracedGuid:
      return "a braced GUID of uppercase hexadecimal digits";
    case Form::Letters7:
      return "7 letters";
    case Form::Digits16:
      return "a text of 16 digits";
  }
  return "";
}

// A deployment setting of a fixed form: nil when unset. A value of another form is refused by the
// setting's name only, so a mistyped secret never reaches a message.
Value formed_setting(Key name, Form f) {
  Value v = deployment_setting(name);
  // Unset is a normal state and passes through as nil; only a value that is present gets checked.
  if (v.is_nil()) return v;
  if (!v.is_text() || !has_form(v.text(), f))
    throw ConfigError("deployment setting " + name.str() + " must be " + form_name(f));
  return v;
}

int64 plus(int64 a, int64 b) {
  int64 r;
  // Signed overflow is undefined in C++, so the builtin detects it and the call fails without
  // producing a wrapped id.
  if (__builtin_add_overflow(a, b, &r)) throw ConfigError("platform id out of range");
  return r;
}

// A text unchanged, a whole number in plain decimal digits. Anything else would make an account
// that many logins share ("12#0" for every missing uid), so it is refused.
std::string account_part(const Value& v, const char* what) {
  if (v.is_text()) return v.text();
  if (v.is_int()) return std::to_string(v.raw_int());
  // A real is accepted only when it has no fraction, and is written as an integer: 12.0 gives
  // "12", the same account part as the integer 12, while 12.5 is refused.
  if (v.is_real() && v.is_whole_range() && rdown(v.raw_real()) == v.raw_real())
    return std::to_string(floor_int(v.raw_real()));
  throw ConfigError(std::string("game account: ") + what + " must be a text or a whole number");
}

Value account(const Value& a, const char* sep, const Value& uid, const char* what) {
  // With "#", 12 and "345" give "12#345". what names the first part in an error; the second is
  // reported as uid.
  return Value(account_part(a, what) + sep + account_part(uid, "uid"));
}

// One channel's row: the settings that hold its keys and the form each key must have. pay_form is
// read only when pay is set.
struct ChannelKeys {
  const char* code;
  Key auth;
  Form auth_form;
  Key pay;  // unset when the channel answers its authentication key for "pay" too
  Form pay_form;
};

const ChannelKeys* channel_keys(const Value& code) {
  // Static, so the pointer returned into the table stays valid after the call.
  static const ChannelKeys kChannels[] = {
      {"pelo", "pelo_auth_key"_k, Form::LowerHex32, Key(), Form::Alnum32},
      {"dask", "dask_auth_key"_k, Form::Alnum32, "dask_pay_key"_k, Form::Alnum32},
      {"quil", "quil_auth_key"_k, Form::LowerHex32, Key(), Form::Alnum32},
      {"omber", "omber_auth_key"_k, Form::BracedGuid, Key(), Form::Alnum32},
      {"fenwa", "fenwa_auth_key"_k, Form::Alnum19, "fenwa_pay_key"_k, Form::Alnum32},
      {"tirro", "tirro_auth_key"_k, Form::Letters7, Key(), Form::Alnum32},
  };
  // A code that is not text gets the same nullptr as an unknown channel; matching is exact,
  // including case.
  if (!code.is_text()) return nullptr;
  for (const auto& c : kChannels)
    if (code.text() == c.code) return &c;
  return nullptr;
}

}  // namespace

Value RET_FIXED_PLATFORM_ID(int64 fnpid, const Value& fngid) {
  // Only this platform type is split by game id. The text test also keeps a nil fngid from
  // matching a game id setting that is unset and therefore nil too.
  if (fnpid == PLATFORM_TYPE_MAVI && fngid.is_text()) {
    if (fngid == formed_setting("runo_game_id"_k, Form::Digits16)) return Value(USER_DEFAULT_RUNO_PLATFORM_ID);
    if (fngid == formed_setting("mavi_game_id"_k, Form::Digits16)) return Value(USER_DEFAULT_MAVI_PLATFORM_ID);
  }
  // Everything else, including a game id that matches neither setting, is shifted by the fixed
  // offset.
  return Value(plus(fnpid, PLATFORM_FIX_VALUE));
}

// H5 and WEXA each add their own offset to the channel id, with the same overflow check.
Value RET_FIXED_PLATFORM_ID_TO_H5(int64 channel_id) { return Value(plus(channel_id, PLATFORM_H5_FIX_VALUE)); }
Value RET_FIXED_PLATFORM_ID_TO_WEXA(int64 channel_id) { return Value(plus(channel_id, PLATFORM_WEXA_FIX_VALUE)); }

Value RET_GAME_ACCOUNT_BY_FNPID_AND_UID(const Value& fnpid, const Value& uid) {
  return account(fnpid, "#", uid, "fnpid");
}
Value RET_GAME_ACCOUNT_BY_FNPID_AND_UID_TO_H5(const Value& fnpid, const Value& uid) {
  // The separator is part of the account's identity: 12 and 345 give "12_#345" here, "12##345" for
  // WEXA and "12#345" for the plain form. Changing one would point existing logins at different
  // accounts.
  return account(fnpid, "_#", uid, "fnpid");
}
Value RET_GAME_ACCOUNT_BY_FNPID_AND_UID_TO_WEXA(const Value& fnpid, const Value& uid) {
  return account(fnpid, "##", uid, "fnpid");
}
Value RET_GAME_ACCOUNT_BY_FNPID_AND_UID_TO_OTHER(const Value& user_default_type, const Value& uid) {
  // Uses the same "#" as the plain form, so a user_default_type equal to some fnpid yields the
  // same account for the same uid.
  return account(user_default_type, "#", uid, "user_default_type");
}

// H5 and WEXA share one platform key.
Value RET_H5_KEY(const Value& channel_id) { return formed_setting("platform_key"_k, Form::LowerHex32); }
Value RET_WEXA_KEY(const Value& channel_id) { return formed_setting("platform_key"_k, Form::LowerHex32); }

Value RET_AUTH_KEY_BY_PLATFORM(const Value& platfrom, const Value& _type) {
  const ChannelKeys* c = channel_keys(platfrom);
  // An unknown channel gives nil, just as a known channel with an unset key does.
  if (!c) return Value();
  // The payment key needs both a channel that has one and the type "pay"; every other combination
  // gets the authentication key.
  if (c->pay && _type == Value("pay")) return formed_setting(c->pay, c->pay_form);
  return formed_setting(c->auth, c->auth_form);
}

int64 RET_FCM_BY_CHANNEL(const Value& platfrom, const Value& value) {
  // The game's code for the channel's values 0, 1 and 2; any other value is 0 (adult).
  struct Fcm {
    const char* code;
    int64 by_value[3];
  };
  // The position in by_value is the channel's own value: for "dask" 0 becomes 1, 1 becomes 0 and 2
  // stays 2, while "quil" gives 0 throughout.
  static const Fcm kFcm[] = {
      {"pelo", {1, 0, 2}},  {"dask", {1, 0, 2}},  {"tirro", {1, 0, 2}},
      {"omber", {1, 2, 0}}, {"fenwa", {2, 0, 1}}, {"quil", {0, 0, 0}},
  };
  if (!platfrom.is_text()) return 0;
  for (const auto& f : kFcm) {
    if (platfrom.text() != f.code) continue;
    for (int64 v = 0; v < 3; ++v)
      if (value.is_number() && value == Value(v)) return f.by_value[v];
    // The channel was found but its value is none of 0, 1 and 2, so no further row is tried.
    return 0;
  }
  return 0;
}

static void register_server_platforms(Registrar& r) {
  REGISTER_RULE(r, RET_FIXED_PLATFORM_ID);
  REGISTER_RULE(r, RET_FIXED_PLATFORM_ID_TO_H5);
  REGISTER_RULE(r, RET_FIXED_PLATFORM_ID_TO_WEXA);
  REGISTER_RULE(r, RET_GAME_ACCOUNT_BY_FNPID_AND_UID);
  REGISTER_RULE(r, RET_GAME_ACCOUNT_BY_FNPID_AND_UID_TO_H5);
  REGISTER_RULE(r, RET_GAME_ACCOUNT_BY_FNPID_AND_UID_TO_WEXA);
  REGISTER_RULE(r, RET_GAME_ACCOUNT_BY_FNPID_AND_UID_TO_OTHER);
  REGISTER_RULE(r, RET_H5_KEY);
  REGISTER_RULE(r, RET_WEXA_KEY);
  REGISTER_RULE(r, RET_AUTH_KEY_BY_PLATFORM);
  REGISTER_RULE(r, RET_FCM_BY_CHANNEL);
}
static FORMULA_FAMILY(register_server_platforms);

}  // namespace formula
