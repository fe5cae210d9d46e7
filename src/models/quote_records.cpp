// The quote's settings and option records: the quote pull writes them into fa_quote, the listing
// steps read them back.
#include "models/quote_records.h"

namespace quvix::models {

namespace {
// Short names for the tables below, where an entry is read by position: key, kind, nested,
// omit_empty, pulled_by.
constexpr FieldKind T = FieldKind::Text;
constexpr FieldKind I = FieldKind::Int;
constexpr FieldKind F = FieldKind::Float32;
constexpr int kTemu = kTemuPull;
constexpr int kShein = kSheinPull;
}  // namespace

// The nullptr and false only fill the places before pulled_by. With kSheinPull, PullRecord takes
// productTypeId from the product and writes fulfillmentType as 0; with kTemuPull it is the other
// way round. No entry here is marked kAnyPull, so calling PullRecord without naming a pull would
// leave the whole record zero or empty. Decoding ignores the marks and reads every key.
const RecordSpec kMbcontent = {{"fulfillmentType", I, nullptr, false, kTemu},
                               {"costTemplateid", T, nullptr, false, kTemu},
                               {"shipmentLimitDay", I, nullptr, false, kTemu},
                               {"certificationInfo", T, nullptr, false, kTemu},
                               {"productOrigin", T, nullptr, false, kTemu},
                               {"region1", T, nullptr, false, kTemu},
                               {"region2", T, nullptr, false, kTemu},
                               {"importDesignation", T, nullptr, false, kTemu},
                               {"region2Id", I, nullptr, false, kTemu},
                               {"productTypeId", I, nullptr, false, kShein},
                               {"skcAttributeId", I, nullptr, false, kShein},
                               {"skcAttributeName", T, nullptr, false, kShein},
                               {"variantInfo", T, nullptr, false, kShein},
                               {"currency", T, nullptr, false, kShein},
                               {"goodsModel", T, nullptr, false, kTemu},
                               {"shipmentLimitSecond", I, nullptr, false, kTemu},
                               {"freightTemplateId", T, nullptr, false, kTemu},
                               {"productWarehouseRouteReq", T, nullptr, false, kTemu},
                               {"customizedTechnologyReq", T, nullptr, false, kTemu},
                               {"isCodOpen", I, nullptr, false, kNoPull},
                               {"warehouseId", T, nullptr, false, kNoPull},
                               {"packageWeight", F, nullptr, false, kNoPull},
                               {"packageLength", I, nullptr, false, kNoPull},
                               {"packageWidth", I, nullptr, false, kNoPull},
                               {"packageHeight", I, nullptr, false, kNoPull},
                               {"isGlobalWarehouse", I, nullptr, false, kNoPull},
                               {"isNewCategory", I, nullptr, false, kNoPull},
                               {"sensitiveAttr", T, nullptr, false, kTemu}};

// Entries that stop after the kind get pulled_by 0, which is kAnyPull, so these keys are filled
// whichever pull is named. The order of the entries is the key order of the written text, so a key
// put in the middle changes that text.
const RecordSpec kMbcontentSmtqt = {{"productType", I},    {"productUnit", T}, {"lotNum", I},
                                    {"hsNewAttribute", T}, {"hsCode", T},      {"aeopQualificationStruct", T},
                                    {"manufactureId", T},  {"msrEuId", I},     {"msrTrId", T},
                                    {"currencyCode", T},   {"brandId", T}};

// The same eight keys and kinds are also in kMbcontent, but there they are marked kNoPull and
// written as zero or empty; here the pull fills them from the product.
const RecordSpec kMbcontentTk = {{"isCodOpen", I},         {"warehouseId", T},  {"packageWeight", F},
                                 {"packageLength", I},     {"packageWidth", I}, {"packageHeight", I},
                                 {"isGlobalWarehouse", I}, {"isNewCategory", I}};

// All entries are text, so on decoding a null gives an empty string, while a number, list or
// object under any of these keys fails the whole record.
const RecordSpec kMbcontentTkqt = {
    {"ingredient", T}, {"skcInfo", T},    {"supplierRpIds", T}, {"supplierManufacturerIds", T}, {"certifications", T},
    {"picType", T},    {"picSetType", T}, {"sizeGroupId", T},   {"gradingTemplateId", T}};

// The float entries go out in shortest form: a price of 12.0 is written as 12 and 12.5 stays 12.5.
const RecordSpec kMbcontentMkdqq = {
    {"price", F}, {"netProceedsPrice", F}, {"publishConfig", T}, {"saleTerms", T}, {"currency", T}};

// publishShopList is the one key here the pull does not fill: it is written empty then, and a
// value stored later is still read by DecodeRecord. Key lookup ignores case, but the record is
// written with the spelling given here, so the capital in BrandInfo counts.
const RecordSpec kMbcontentXpqq = {
    {"BrandInfo", T},     {"itemId", T},       {"itemSku", T},       {"originalPrice", F},
    {"normalStock", I},   {"sellerStock", T},  {"daysToShip", I},    {"weight", F},
    {"packageLength", I}, {"packageWidth", I}, {"packageHeight", I}, {"publishShopList", T, nullptr, false, kNoPull},
    {"publishDxmShop", T}};

// skuTitle is an integer entry despite its name: a null is written as 0 and not as an empty text.
const RecordSpec kMbcontentOzdqt = {{"brand", T}, {"brandId", T},       {"skuTitle", I},       {"reviewsPromoOpen", I},
                                    {"vat", F},   {"newCategoryId", T}, {"mergeAttribute", T}, {"mergeMd5", T}};

const RecordSpec kOptionvalueAll = {{"option1", T},      {"option2", T},      {"option3", T},
                                    {"option1Value", T}, {"option2Value", T}, {"option3Value", T}};
// Unlike the list above, this one has two options and pairs them with ids where that one has
// values.
const RecordSpec kOptionvalueAllV9 = {{"option1", T}, {"option2", T}, {"option1Id", T}, {"option2Id", T}};
// Each option is followed directly by its value, while kOptionvalueAll lists the options first and
// the values after them. Key order reaches the written text, so the two lists are not
// interchangeable even for two options.
const RecordSpec kOptionV12Xpqq = {{"option1", T}, {"option1Value", T}, {"option2", T}, {"option2Value", T}};

}  // namespace quvix::models
