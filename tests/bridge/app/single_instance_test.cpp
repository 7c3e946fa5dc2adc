// Two claims on one folder, as two starts of the program would make them.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <QFile>
#include <gtest/gtest.h>

#include "audio_gateway_sim.h"
#include "bridge/app/single_instance.h"
#include "qt_application.h"
#include "support/temp_root.h"

namespace {

using namespace std::chrono_literals;

// Every claim in these tests uses the "run" folder under the fixture's root path, so the socket
// file lands at Folder() + "/<name>.socket".
class SingleInstanceTest : public testsupport::SystemRootTest {
 protected:
  // A Qt application must exist before any SingleInstance is made, since the tests pump its events
  // with PumpUntil to see the first holder's callback run.
  void SetUp() override { EnsureQtApplication(); }
  QString Folder() const { return QString::fromStdString((m_root.path() / "run").string()); }
};

TEST_F(SingleInstanceTest, ALaterStartAsksTheFirstToShowItselfAndTheFirstStaysTheOne) {
  int shown = 0;
  SingleInstance first(Folder(), QStringLiteral("hollisand-x"));
  // The first holder's callback is what later starts trigger; `shown` counts how often it ran.
  ASSERT_EQ(first.Claim([&shown] { ++shown; }), SingleInstance::Role::kFirst);
  // After later start n, `shown` must reach n, so each start reaches the first holder, and a
  // closed later instance does not take the role from it.
  for (int start = 1; start <= 2; ++start) {
    SingleInstance later(Folder(), QStringLiteral("hollisand-x"));
    EXPECT_EQ(later.Claim([] { ADD_FAILURE() << "a later start is never asked"; }), SingleInstance::Role::kSecond);
    EXPECT_TRUE(PumpUntil([&] { return shown == start; }, 10s)) << "start " << start;
  }
  // Another name (another system root) is another bridge.
  SingleInstance other(Folder(), QStringLiteral("hollisand-y"));
  EXPECT_EQ(other.Claim([] {}), SingleInstance::Role::kFirst);
}

TEST_F(SingleInstanceTest, TheLockGoesWithItsHolderAndASocketLeftBehindIsReplaced) {
  {
    SingleInstance first(Folder(), QStringLiteral("hollisand-x"));
    ASSERT_EQ(first.Claim([] {}), SingleInstance::Role::kFirst);
  }
  // A process killed outright leaves the socket file; the lock went with it.
  QFile stale(Folder() + QStringLiteral("/hollisand-x.socket"));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  int shown = 0;
  SingleInstance next(Folder(), QStringLiteral("hollisand-x"));
  ASSERT_EQ(next.Claim([&shown] { ++shown; }), SingleInstance::Role::kFirst);
  SingleInstance later(Folder(), QStringLiteral("hollisand-x"));
  EXPECT_EQ(later.Claim([] {}), SingleInstance::Role::kSecond);
  EXPECT_TRUE(PumpUntil([&] { return shown == 1; }, 10s));

  struct stat status {};
  ASSERT_EQ(::stat((Folder() + QStringLiteral("/hollisand-x.socket")).toLocal8Bit().constData(), &status), 0);
  // Masking with 077 leaves the group and other permission bits; all must be zero on the socket
  // file.
  EXPECT_EQ(status.st_mode & 077, 0u) << "only the user may ask";
}

}  // namespace
