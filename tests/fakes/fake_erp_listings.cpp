// The ERP's listing submissions as the fake ERP takes them: a multipart POST with the listing
// archive in `file` and the mode in `op`.
#include "fakes/fake_erp_listings.h"

#include <chrono>
#include <filesystem>
#include <memory>

#include <zip.h>

namespace quvix::fakes {

namespace {

// Takes posted listing archives, unpacks the first entry in memory and keeps it with its form
// fields for the test to read. Handle records each submission before it picks the reply, so
// rejected and hanging ones show up in listings() too. The mode, message and received list are
// shared with the test thread under mutex_, which the hang gate is also built on.
struct Entry {
  std::string name;
  std::string content;
};

// The first entry of an archive held in memory; empty when it is not a readable archive.
Entry ReadFirstEntry(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer owned by the caller, so bytes must stay alive until the archive is
  // discarded.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) return {};
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    // Opening takes over the source only on success; after a failure it must be freed here.
    zip_source_free(source);
    return {};
  }
  Entry entry;
  zip_stat_t stat;
  if (zip_get_num_entries(archive, 0) > 0 && zip_stat_index(archive, 0, 0, &stat) == 0) {
    // The name points into the archive's own memory, so it is copied before zip_discard.
    entry.name = stat.name;
    if (zip_file_t* file = zip_fopen_index(archive, 0, 0)) {
      entry.content.resize(stat.size);
      zip_int64_t read = zip_fread(file, entry.content.data(), stat.size);
      // Trims to what was really read; a read error leaves the content empty.
      entry.content.resize(read < 0 ? 0 : static_cast<size_t>(read));
      zip_fclose(file);
    }
  }
  zip_discard(archive);
  return entry;
}

}  // namespace

void ListingDesk::Install(httplib::Server& server) {
  for (const char* path : kListingPaths)
    server.Post(path, [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
}

void ListingDesk::SetReply(ListingReply mode, std::string message) {
  {
    std::lock_guard lock(mutex_);
    mode_ = mode;
    message_ = std::move(message);
    if (mode == ListingReply::Hang) hang_.Close();
  }
  // Leaving the hang answers the held listings, late, as accepted.
  if (mode != ListingReply::Hang) hang_.Open();
}

std::vector<ReceivedListing> ListingDesk::listings() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<ReceivedListing> ListingDesk::listings_at(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<ReceivedListing> at;
  for (const auto& l : received_)
    if (l.path == path) at.push_back(l);
  return at;
}

void ListingDesk::Shutdown() { hang_.Open(); }

void ListingDesk::RemoveArchivesOnArrival(bool on) {
  std::lock_guard lock(mutex_);
  remove_archives_ = on;
}

void ListingDesk::Handle(const httplib::Request& req, httplib::Response& res) {
  const httplib::MultipartFormData file = req.get_file_value("file");
  // Unpacked before locking, as it touches nothing shared.
  Entry entry = ReadFirstEntry(file.content);
  std::unique_lock lock(mutex_);
  if (remove_archives_) {
    std::error_code ignored;
    // Only the last part of the posted name is used, so "out/a.zip" removes "a.zip" in the working
    // folder. The error code keeps a missing file from throwing.
    std::filesystem::remove(std::filesystem::path(file.filename).filename(), ignored);
  }
  received_.push_back({req.path, file.filename, entry.name, entry.content, req.get_file_value("op").content,
                       req.get_header_value("cookie")});
  switch (mode_) {
    case ListingReply::Accept:
      res.set_content(R"({"code":0,"msg":"success"})", "application/json;charset=UTF-8");
      return;
    case ListingReply::Reject:
      // Built as JSON so that quotes in the message are escaped.
      res.set_content(nlohmann::json{{"code", 1}, {"msg", message_}}.dump(), "application/json;charset=UTF-8");
      return;
    case ListingReply::ServerError:
      res.status = 502;
      res.set_content("<html><body>502 Bad Gateway</body></html>", "text/html");
      return;
    case ListingReply::Hang:
      // Needs the unique_lock, which is handed to the gate. The answer afterwards is success
      // whatever mode has been set meanwhile.
      hang_.Hold(lock);
      res.set_content(R"({"code":0,"msg":"success"})", "application/json;charset=UTF-8");
      return;
    case ListingReply::BrokenJson: res.set_content(R"({"code":0,"msg":)", "application/json;charset=UTF-8"); return;
  }
}

}  // namespace quvix::fakes
