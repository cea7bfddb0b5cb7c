// The append-only journal beside a version file ("version.xml.journal" beside "version.xml").
//
// Rewriting a whole version file after every applied entry costs far more than the entry itself,
// so the content update records each applied entry as one journal record instead, and writes the
// version file once, when the update ends. Loading the version file through Manifest applies the
// journal, so every reader sees the entries recorded so far.
//
// On disk: one header line naming the MD5 of the version file text the journal extends, then one
// line per record: "R <crc32 hex> <length> <fields>\n", where the fields are netstrings
// ("<bytes>:<text>") of action, module, name, type, size, md5 and url (the new version text in
// place of the name for a version record), and the CRC-32 covers the fields. Each record reaches
// the file with one write; records are synced to the disk in groups (at most every 100 ms, on a
// thread of the journal's own so the frame loop never waits for the disk, and before the version
// file is rewritten, waited for). Reading stops at the first record that is incomplete or
// fails its check (a torn tail left by a crash or a power loss), and a journal whose header names
// other text than the version file's is ignored: it belongs to a version file that has since been
// replaced (a fold whose journal removal was cut short, or a new first-run set-up).
//
// Folding writes the version file with every record applied (atomically, Manifest::Save) and only
// then removes the journal, so the version file on disk is a complete XML file at every moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace AssetsManager::AssetsUpdate::Manifests {

class Manifest;

class ManifestJournal {
 public:
  enum class Action {
    Add,      // AddItem(module, entry)
    Modify,   // ModifyItem(module, entry)
    Delete,   // RemoveItem(module, name)
    Pending,  // the entry's file is being replaced: without a later record for it, the entry goes
    Version,  // ModifyVersion(version)
  };

  struct Record {
    Action action = Action::Add;
    std::string module;
    std::string name;  // for Version: the new version text
    std::string type;
    int64_t size = 0;
    std::string md5;
    std::string url;
  };

  // Groups of records reach the disk at most this often (and at Sync()).
  static constexpr std::chrono::milliseconds kSyncInterval{100};

  static std::string PathFor(const std::string& versionFile) { return versionFile + ".journal"; }

  // Starts a new journal for the version file at versionFile (replacing any journal there); its
  // header names the file's current text. Throws std::runtime_error when it cannot be created.
  explicit ManifestJournal(const std::string& versionFile);
  ~ManifestJournal();
  ManifestJournal(const ManifestJournal&) = delete;
  ManifestJournal& operator=(const ManifestJournal&) = delete;

  // One write of one record. Throws std::runtime_error when the write fails.
  void Append(const Record& record);
  // Starts a sync of the records written since the last one when kSyncInterval has passed since
  // then, on the journal's own thread (started with the first), and returns at once; a sync still
  // running puts the next one off to a later call.
  void SyncIfDue();
  // Syncs every record written, and waits for it.
  void Sync();
  // Closes the journal and removes its file (after the version file holds its records).
  void Discard();

  // The records of the journal beside versionFile that extend `versionText` (the version file's
  // current text): none when there is no journal, or it extends other text; a torn tail is left
  // out.
  static std::vector<Record> Read(const std::string& versionFile, std::string_view versionText);
  // Applies records to a document in order, as the update applied them. Returns the names of the
  // entries that the records leave deleted (an update removes their files after the record).
  static std::vector<std::string> Apply(Manifest& manifest, const std::vector<Record>& records);
  // Removes the journal beside versionFile, if any (when the version file itself is replaced).
  static void Remove(const std::string& versionFile);
  // Whether a journal of this process is open on versionFile (its update is still running).
  static bool IsOpen(const std::string& versionFile);

  // The text of one record line, and the records of journal text (for tests and tools).
  static std::string Encode(const Record& record);
  static std::string HeaderFor(std::string_view versionText);
  static std::vector<Record> Decode(std::string_view journalText, std::string_view versionText);

 private:
  std::string versionFile_;
  std::string path_;
  int fd_ = -1;
  bool unsynced_ = false;
  std::chrono::steady_clock::time_point lastSync_;
  class BackgroundSync;
  std::unique_ptr<BackgroundSync> background_;
};

}  // namespace AssetsManager::AssetsUpdate::Manifests
