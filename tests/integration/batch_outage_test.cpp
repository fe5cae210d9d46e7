// A batch through the real program while the ERP or the database is away: nothing listed twice,
// nothing left to the seller that was never sent, success told once and only when it is recorded.
#include "integration/seller_desk.h"
#include "integration/throwaway_mariadb.h"

namespace quvix::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPublished = "[LOCALUP]---数据直接发布成功--group_id=";
constexpr const char* kUnknown = "数据发布结果未知";

// The ERP refuses connections for half a minute mid-batch. A post that could not connect sent
// nothing: it is tried again, and no product is left for the seller to check.
TEST(BatchOutage, AnErpRefusingConnectionsForHalfAMinuteLeavesNothingUnknown) {
  constexpr int kModels = 12;
  SellerDesk desk;
  desk.PrepareShop(Host::Aggregate, 1);
  ProgressLog progress(desk.port(), desk.server().Token());
  TempFolder batch;
  SubmitBatch(desk, batch, "C", kModels);

  ASSERT_TRUE(WaitUntil([&] { return desk.erp().listings().size() >= 3; }, 60s)) << desk.server().Output();
  desk.erp().ClosePort();
  std::this_thread::sleep_for(30s);
  desk.erp().OpenPort();

  ASSERT_TRUE(WaitUntil(
      [&] { return desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = 1") == kModels; }, 180s))
      << desk.server().Output();
  ASSERT_TRUE(progress.WaitForLines(kPublished, kModels, 10s)) << ::testing::PrintToString(progress.lines());
  const auto listed = ListingsByTitle(desk);
  EXPECT_EQ(listed.size(), static_cast<size_t>(kModels));
  for (const auto& [title, times] : listed) EXPECT_EQ(times, 1) << title;
  EXPECT_EQ(LinesContaining(progress, kUnknown), 0u) << ::testing::PrintToString(progress.lines());
}

// The ERP accepts a listing while the database is down. The row cannot say so yet: the program
// keeps its sending mark, tells nothing, and records the listing once the database is back,
// without posting it again.
TEST(BatchOutage, AListingAcceptedWhileTheDatabaseIsDownIsRecordedOnceItIsBack) {
  ThrowawayMariaDb mariadb;
  ASSERT_TRUE(mariadb.Create()) << mariadb.log();
  SellerDesk desk(28898, {.db_port = mariadb.port(), .timeout_s = 30});
  desk.PrepareShop(Host::Aggregate, 1);
  ProgressLog progress(desk.port(), desk.server().Token());
  TempFolder batch;
  desk.erp().Hang();
  SubmitBatch(desk, batch, "M", 1);

  ASSERT_TRUE(WaitUntil([&] { return desk.erp().held() >= 1; }, 60s)) << desk.server().Output();
  mariadb.Stop();
  desk.erp().Answer();
  ASSERT_TRUE(WaitUntil([&] { return desk.erp().listings().size() == 1; }, 10s));
  std::this_thread::sleep_for(5s);  // recording fails and is tried again meanwhile
  EXPECT_EQ(LinesContaining(progress, kPublished), 0u) << ::testing::PrintToString(progress.lines());

  ASSERT_TRUE(mariadb.Start()) << mariadb.log();
  ASSERT_TRUE(
      WaitUntil([&] { return desk.Count("SELECT COUNT(*) AS n FROM fa_producttask WHERE status = 1") == 1; }, 120s))
      << desk.server().Output();
  ASSERT_TRUE(progress.WaitForLines(kPublished, 1, 10s)) << ::testing::PrintToString(progress.lines());
  std::this_thread::sleep_for(3s);  // a second line would leave on a later broadcast
  EXPECT_EQ(LinesContaining(progress, kPublished), 1u) << ::testing::PrintToString(progress.lines());
  EXPECT_EQ(desk.erp().listings().size(), 1u);
  EXPECT_EQ(LinesContaining(progress, kUnknown), 0u);
}

}  // namespace
}  // namespace quvix::testing
