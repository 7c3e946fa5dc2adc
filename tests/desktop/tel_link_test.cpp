// Telephone links as pages and contact applications write them, and the
// links that must dial nothing.
#include <string>

#include <gtest/gtest.h>

#include "desktop/tel_link.h"

namespace {

using desktop::ParseTelLink;
using desktop::TelLinkError;

// One accepted link and its expected fields; an empty string means the parameter is absent.
struct Accepted {
  const char* link;
  const char* number;
  bool global;
  const char* extension;
  const char* subaddress;
  const char* context;
};

TEST(TelLinkTest, ReadsGlobalAndLocalNumbersWithTheirParameters) {
  // Separators -.() and percent-encoded spaces are dropped, and %2B decodes to +. The scheme
  // matches without regard to case, ext loses its dash (4-2 gives 42), and unknown parameters are
  // ignored. A local number with a domain context stays local, with the domain lowercased. A
  // global context is put in front instead: +1-914-555 with 863-1234 gives +19145558631234,
  // global, with an empty context.
  const Accepted cases[] = {
      {"tel:+4930123456", "+4930123456", true, "", "", ""},
      {"tel:+49-30-123.456", "+4930123456", true, "", "", ""},
      {"tel:+1-(212)-555-0100", "+12125550100", true, "", "", ""},
      {"TEL:+1.212.555.0100", "+12125550100", true, "", "", ""},
      {"tel:+1-212-555-0100;ext=42", "+12125550100", true, "42", "", ""},
      {"tel:+1-212-555-0100;isub=1411;ext=4-2", "+12125550100", true, "42", "1411", ""},
      {"tel:+1-212-555-0100;foo=bar;baz", "+12125550100", true, "", "", ""},
      {"tel:%2B49%2030%20123456", "+4930123456", true, "", "", ""},
      {"tel:+49%2030-123456", "+4930123456", true, "", "", ""},
      {"tel:7042;phone-context=example.com", "7042", false, "", "", "example.com"},
      {"tel:863-1234;phone-context=+1-914-555", "+19145558631234", true, "", "", ""},
      {"tel:*21#;phone-context=Example.COM", "*21#", false, "", "", "example.com"},
      {"tel:0301234567", "0301234567", false, "", "", ""},
      {"callto:+4930123456", "+4930123456", true, "", "", ""},
      {"callto://+49-30-123456/", "+4930123456", true, "", "", ""},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.link);
    const desktop::TelLinkResult result = ParseTelLink(c.link);
    // The ASSERT inside the loop ends the whole test at the first case that fails.
    ASSERT_EQ(result.error, TelLinkError::kNone) << desktop::TelLinkErrorText(result.error);
    EXPECT_EQ(result.number.number, c.number);
    EXPECT_EQ(result.number.global, c.global);
    EXPECT_EQ(result.number.extension, c.extension);
    EXPECT_EQ(result.number.subaddress, c.subaddress);
    EXPECT_EQ(result.number.context, c.context);
  }
}

TEST(TelLinkTest, RefusesWhatIsNoTelephoneNumberAndSaysWhy) {
  // Expected as kTooLong, not kTooManyDigits, so the length refusal wins for this input.
  const std::string tooLong = "tel:+" + std::string(10 * 1024, '1');
  // Refused cases include a bare number, other schemes such as telnet, letters, shell characters,
  // and a + or * in the wrong place. Others are a duplicate, empty or nameless parameter, a global
  // context on a global number, and escapes that are truncated, invalid or decode to control
  // bytes.
  const struct {
    std::string link;
    TelLinkError error;
  } cases[] = {
      {"", TelLinkError::kEmpty},
      {"tel:", TelLinkError::kEmpty},
      {"+4930123456", TelLinkError::kNotTelephoneLink},
      {"http://example.com/+4930123456", TelLinkError::kNotTelephoneLink},
      {"sip:+4930123456@example.com", TelLinkError::kNotTelephoneLink},
      {"telnet:+4930123456", TelLinkError::kNotTelephoneLink},
      {"file:/etc/passwd", TelLinkError::kNotTelephoneLink},
      {"tel:call-me", TelLinkError::kBadCharacter},
      {"tel:+49ABC123", TelLinkError::kBadCharacter},
      {"tel:0800FLOWERS", TelLinkError::kBadCharacter},
      {"tel:+4930$(touch /tmp/x)", TelLinkError::kBadCharacter},
      {"tel:+4930`id`", TelLinkError::kBadCharacter},
      {"tel:+4930|sh", TelLinkError::kBadCharacter},
      {"tel:+4930&&reboot", TelLinkError::kBadCharacter},
      {"tel:12+34", TelLinkError::kBadCharacter},
      {"tel:+49*30", TelLinkError::kBadCharacter},
      {"tel:+4930;x=$(id)", TelLinkError::kBadParameter},
      {"tel:+4930;ext=1;ext=2", TelLinkError::kBadParameter},
      {"tel:+4930;ext=", TelLinkError::kBadParameter},
      {"tel:+4930;phone-context=+49", TelLinkError::kBadParameter},
      {"tel:1234;phone-context=-bad", TelLinkError::kBadParameter},
      {"tel:+4930;=1", TelLinkError::kBadParameter},
      {"tel:+4930%0Areboot", TelLinkError::kBadEncoding},
      {"tel:+4930%00", TelLinkError::kBadEncoding},
      {"tel:+4930%2", TelLinkError::kBadEncoding},
      {"tel:+4930%zz", TelLinkError::kBadEncoding},
      {"tel:+", TelLinkError::kNoDigits},
      {"tel:-.()", TelLinkError::kNoDigits},
      {"tel:+1234567890123456789012345", TelLinkError::kTooManyDigits},
      {tooLong, TelLinkError::kTooLong},
  };
  for (const auto& c : cases) {
    // Cut to 60 characters so the 10 KiB link does not flood the trace.
    SCOPED_TRACE(c.link.substr(0, 60));
    const desktop::TelLinkResult result = ParseTelLink(c.link);
    EXPECT_EQ(result.error, c.error) << desktop::TelLinkErrorText(result.error);
    // A refused link never leaves a partial number behind.
    EXPECT_TRUE(result.number.number.empty());
    EXPECT_FALSE(desktop::TelLinkErrorText(result.error).empty());
  }
}

}  // namespace
