/*
 * Checks which failure text a LineFailureRecord reports when both a link outcome and a dial
 * outcome are recorded, and how long each one lasts. Each case records the link's outcome first,
 * then StartDial and SetDial, because StartDial forgets the previous dial's failure. A
 * kNotConnected dial takes the link's reason when there is one, and a kNoDialAnswer dial yields
 * only to a wrong PIN. The cloud push failure keeps its own text even over a wrong PIN.
 */
#include "provider/line_failure_record.h"

#include <string>

#include <gtest/gtest.h>

namespace {

const std::string kRefused = "connection refused";
// The texts are compared exactly, so any change to the record's wording must be repeated here.
const std::string kWrongPin =
    "the phone refused this line's PIN (the phone and the line do not read each other's messages): "
    "set the phone's PIN for the line with qline pin LINE";
const std::string kNoAnswer = "the phone did not answer within 10 s";
const std::string kNotConnected = "the phone is not connected";

// A dial fails for `dial` while the link last ended with `link`: what the
// user is told.
TEST(LineFailureRecordTest, ADialFailureTakesTheLinksReasonWhereThatExplainsIt) {
  const struct {
    LineFailureCode link;
    LineFailureCode dial;
    std::string told;
  } cases[] = {
      {LineFailureCode::kConnectionRefused, LineFailureCode::kNotConnected, kRefused},
      {LineFailureCode::kNone, LineFailureCode::kNotConnected, kNotConnected},
      {LineFailureCode::kWrongPin, LineFailureCode::kNoDialAnswer, kWrongPin},
      {LineFailureCode::kNone, LineFailureCode::kNoDialAnswer, kNoAnswer},
      // A phone that cannot read us stays silent; a refused link is not why.
      {LineFailureCode::kConnectionRefused, LineFailureCode::kNoDialAnswer, kNoAnswer},
      {LineFailureCode::kWrongPin, LineFailureCode::kCloudPushFailed, "the cloud push failed"},
  };
  for (const auto& c : cases) {
    LineFailureRecord record;
    record.SetLink({c.link, {}});
    record.StartDial();
    record.SetDial({c.dial, {}});
    // The table has no labels, so the two codes are streamed to name the failing case.
    EXPECT_EQ(record.Text(), c.told) << static_cast<int>(c.link) << " " << static_cast<int>(c.dial);
  }
}

TEST(LineFailureRecordTest, EachReasonLastsUntilTheNextAttemptOfItsKind) {
  LineFailureRecord record;
  EXPECT_EQ(record.Text(), "");
  record.SetLink({LineFailureCode::kConnectionRefused, {}});
  EXPECT_EQ(record.Text(), kRefused) << "the link's reason shows while no dial failed";
  record.StartDial();
  record.SetDial({LineFailureCode::kNoDialAnswer, {}});
  EXPECT_EQ(record.Text(), kNoAnswer);
  record.StartDial();
  EXPECT_EQ(record.Text(), kRefused) << "a new dial forgets the last one's failure";
  record.SetLink({});
  // An empty outcome counts as no failure, so the record has nothing left to report.
  EXPECT_EQ(record.Text(), "") << "a connect clears the link's reason";

  record.SetLink({LineFailureCode::kWrongPin, {}});
  // ClearWrongPin drops the link's reason only when it is a wrong PIN, as the next three lines
  // show.
  record.ClearWrongPin();
  EXPECT_EQ(record.Text(), "");
  record.SetLink({LineFailureCode::kConnectionRefused, {}});
  record.ClearWrongPin();
  EXPECT_EQ(record.Text(), kRefused) << "a readable message says nothing about a refused connect";
}

}  // namespace
