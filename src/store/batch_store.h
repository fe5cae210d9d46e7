#pragma once
// A local-upload batch as a whole (fa_imagegroup, fa_producttask, fa_imagetask): written at intake,
// taken back when its uploads cannot be queued, and listed, exported, deleted and cleared from the
// failed list.
#include <cstdint>
#include <vector>

#include "models/local_upload.h"
#include "platform/db.h"
#include "platform/result.h"

namespace quvix::store {

// How the new rows learn their ids: Asked counts them on from each insert's first id when the
// server numbers a multi-row insert's rows in turn, and reads them back where it may not;
// ReadBack always reads them.
enum class BatchIds { Asked, ReadBack };

// Every group, product and photo of the batch, a run of about photos_per_run photos per set of
// statements, in one transaction: all of it is written or none. Fills in every row's id.
Status WriteNewBatch(platform::DbPool& db, models::NewBatch& batch, size_t photos_per_run,
                     BatchIds ids = BatchIds::Asked);
// Takes back these groups with their products and photos; tries every table, answers the last failure.
Status DeleteBatchGroups(platform::DbPool& db, const std::vector<int64_t>& group_ids);
// Every group, photo and product of the shop; tries every table, answers the last failure.
Status ClearShopBatches(platform::DbPool& db, int64_t shop_id);

// The failed list's page, newest first, and its size: only not-published products of the shop.
Result<std::vector<models::Product>> ListFailedProducts(platform::DbPool& db, const models::FailedListFilter& filter,
                                                        int64_t limit, int64_t offset);
Result<int64_t> CountFailedProducts(platform::DbPool& db, const models::FailedListFilter& filter);
// The chosen products by ascending id; with no ids, the shop's products not published.
Result<std::vector<models::Product>> ProductsForExport(platform::DbPool& db, int64_t shop_id,
                                                       const std::vector<int64_t>& ids);
// Product rows by id, of any shop.
Status DeleteProducts(platform::DbPool& db, const std::vector<int64_t>& ids);

}  // namespace quvix::store
