#include "platform/dbf/record_cache.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/dbf/header.h"
#include "platform/error/error.h"
#include "platform/error/messages.h"

namespace platform::dbf {

namespace {

// Read-ahead of records visited in order.
constexpr std::size_t kWindowBytes = 1 << 18;
// Read-ahead of records visited out of order: the store's size, and the
// largest gap between two wanted records that one read still spans (a gap
// costs less to read through than another read).
constexpr std::size_t kAheadBytes = 8 << 20;
constexpr std::size_t kAheadGapBytes = 8 << 10;

std::size_t AheadHash(std::uint32_t recno, std::size_t mask) {
  return (static_cast<std::size_t>(recno) * 0x9E3779B1u) & mask;
}

std::string Num(long long n) { return std::to_string(n); }

}  // namespace

void RecordCache::Attach(fs::OsFile& file, std::int64_t start, std::uint32_t onFile, bool exclusive,
                         std::string blank) {
  file_ = &file;
  start_ = start;
  length_ = std::max<std::size_t>(1, blank.size());
  exclusive_ = exclusive;
  record_ = blank;
  view_ = record_.data();
  blank_ = std::move(blank);
  count_ = onFile_ = onFile;
  current_ = 0;
  changed_ = false;
  lastLoaded_ = 0;
  appended_.clear();
  windowFirst_ = windowCount_ = 0;
  windowChanged_ = false;
  DropAhead();
  DropFlags();
  wrote_ = false;
}

void RecordCache::ChangeFlag(char flag) {
  char* record = Change();
  if (record[0] == flag) return;
  record[0] = flag;
  if (!exclusive_ || current_ == 0 || current_ > onFile_) return;
  if (flagsPending_.size() <= current_) flagsPending_.resize(static_cast<std::size_t>(onFile_) + 1, false);
  const bool pending = !flagsPending_[current_];
  flagsPending_[current_] = pending;
  if (pending) ++flagsPendingCount_;
  else --flagsPendingCount_;
}

void RecordCache::FlipPending(std::uint32_t first, std::size_t n, char* block) const {
  if (flagsPendingCount_ == 0 || first >= flagsPending_.size()) return;
  const std::size_t end = std::min(flagsPending_.size(), static_cast<std::size_t>(first) + n);
  for (std::size_t r = first; r < end; ++r)
    if (flagsPending_[r]) {
      char& flag = block[(r - first) * length_];
      flag = flag == '*' ? ' ' : '*';
    }
}

void RecordCache::FromFile(std::uint32_t first, std::size_t n, char* block) const { FlipPending(first, n, block); }

void RecordCache::DropFlags() {
  std::vector<bool>().swap(flagsPending_);
  flagsPendingCount_ = 0;
}

// The pending flags go into the file in place, records close together read
// and written back in one go.
bool RecordCache::WriteFlags() {
  if (flagsPendingCount_ == 0) return true;
  const std::uint32_t span = static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / length_));
  const std::uint32_t gap = static_cast<std::uint32_t>(ReadAheadGap());
  const std::uint32_t end = static_cast<std::uint32_t>(flagsPending_.size());
  std::string block;
  for (std::uint32_t first = 1; first < end;) {
    if (!flagsPending_[first]) {
      ++first;
      continue;
    }
    std::uint32_t last = first;
    for (std::uint32_t r = first + 1; r < end && r - first < span && r - last <= gap; ++r)
      if (flagsPending_[r]) last = r;
    const std::size_t n = static_cast<std::size_t>(last - first) + 1;
    block.resize(n * length_);
    if (file_->ReadAt(Offset(first), block.data(), block.size()) != static_cast<long long>(block.size()))
      return Failed(kErrRead, file_->LastOsCode(), Describe(Msg::RecordsUnreadableFrom, {Num(first)}), "DbCommit");
    FlipPending(first, n, block.data());
    wrote_ = true;
    if (!file_->WriteAt(Offset(first), block.data(), block.size()))
      return Failed(kErrWrite, file_->LastOsCode(), Describe(Msg::RecordsUnwritableFrom, {Num(first)}),
                    "DbCommit");
    for (std::uint32_t r = first; r <= last; ++r)
      if (flagsPending_[r]) {
        flagsPending_[r] = false;
        --flagsPendingCount_;
      }
    first = last + 1;
  }
  DropFlags();
  return true;
}

void RecordCache::DiscardFlags() {
  if (flagsPendingCount_ == 0) return;
  // Flipping a pending flag turns the record's flag back into the file's. A
  // changed current record is the newest copy of itself: the copies of it in
  // the stores are overwritten when it is stored, so only it is turned.
  const std::uint32_t newest = changed_ ? current_ : 0;
  auto turn = [&](std::uint32_t recno, char* rec) {
    if (recno != 0 && recno < flagsPending_.size() && flagsPending_[recno] && recno != newest)
      rec[0] = rec[0] == '*' ? ' ' : '*';
  };
  // A record read in the window is turned there with the window's.
  if (current_ != 0 && current_ <= onFile_ && view_ == record_.data()) FlipPending(current_, 1, record_.data());
  for (std::uint32_t i = 0; windowFirst_ != 0 && i < windowCount_; ++i)
    turn(windowFirst_ + i, window_.data() + static_cast<std::size_t>(i) * length_);
  for (std::size_t slot = 0; slot < aheadOrder_.size(); ++slot) turn(aheadOrder_[slot], ahead_.data() + slot * length_);
  DropFlags();
}

bool RecordCache::Failed(int genCode, int osCode, std::string description, const char* operation) {
  failure_ = Failure{genCode, osCode, std::move(description), operation};
  return false;
}

bool RecordCache::StoreCurrent() {
  if (!changed_ || current_ == 0) return true;
  if (std::size_t place = AheadPlace(current_); place != kNotAhead)
    std::memcpy(ahead_.data() + place, record_.data(), length_);
  if (current_ > onFile_) {
    std::memcpy(appended_.data() + static_cast<std::size_t>(current_ - onFile_ - 1) * length_, record_.data(), length_);
  } else if (InWindow(current_)) {
    std::memcpy(window_.data() + static_cast<std::size_t>(current_ - windowFirst_) * length_, record_.data(), length_);
    windowChanged_ = true;
  } else {
    wrote_ = true;
    FlipPending(current_, 1, record_.data());
    const bool ok = file_->WriteAt(Offset(current_), record_.data(), length_);
    FlipPending(current_, 1, record_.data());
    if (!ok)
      return Failed(kErrWrite, file_->LastOsCode(), Describe(Msg::RecordUnwritable, {Num(current_)}), "DbCommit");
  }
  changed_ = false;
  return true;
}

bool RecordCache::FlushWindow() {
  if (!windowChanged_) return true;
  wrote_ = true;
  // The file keeps its own deletion flags where they are pending.
  FlipPending(windowFirst_, windowCount_, window_.data());
  const bool ok = file_->WriteAt(Offset(windowFirst_), window_.data(), static_cast<std::size_t>(windowCount_) * length_);
  FlipPending(windowFirst_, windowCount_, window_.data());
  if (!ok)
    return Failed(kErrWrite, file_->LastOsCode(), Describe(Msg::RecordsUnwritableFrom, {Num(windowFirst_)}),
                  "DbCommit");
  windowChanged_ = false;
  return true;
}

// Appended records go to the file in one write with the end-of-file byte.
bool RecordCache::WriteAppended() {
  if (appended_.empty()) return true;
  appended_.push_back(kEndOfFile);
  wrote_ = true;
  const bool ok = file_->WriteAt(Offset(onFile_ + 1), appended_.data(), appended_.size());
  appended_.pop_back();
  if (!ok) return Failed(kErrWrite, file_->LastOsCode(), Describe(Msg::AppendedUnwritable), "DbAppend");
  onFile_ = count_;
  appended_.clear();
  return true;
}

bool RecordCache::Flush() { return StoreCurrent() && FlushWindow() && WriteAppended(); }

bool RecordCache::Load(std::uint32_t recno) {
  if (recno == current_ && (changed_ || exclusive_)) {
    // Already current: under exclusive use nobody else changes the file, so
    // the bytes held are the record's. A shared file is read again.
    lastLoaded_ = recno;
    return true;
  }
  if (!changed_ && InWindow(recno)) {
    // The walk in record order: the record is read where the window holds it.
    view_ = window_.data() + static_cast<std::size_t>(recno - windowFirst_) * length_;
    current_ = lastLoaded_ = recno;
    return true;
  }
  if (!StoreCurrent()) return false;
  Detach();
  const std::uint32_t previous = lastLoaded_;
  lastLoaded_ = recno;
  if (recno > onFile_) {
    std::memcpy(record_.data(), appended_.data() + static_cast<std::size_t>(recno - onFile_ - 1) * length_, length_);
  } else if (InWindow(recno)) {
    view_ = window_.data() + static_cast<std::size_t>(recno - windowFirst_) * length_;
  } else if (std::size_t place = AheadPlace(recno); place != kNotAhead) {
    std::memcpy(record_.data(), ahead_.data() + place, length_);
  } else if (exclusive_ && recno == previous + 1 && recno < onFile_) {
    // Reading on in record order: fetch the next block at once.
    if (!FlushWindow()) return false;
    const std::uint32_t count = static_cast<std::uint32_t>(
        std::min<std::size_t>(std::max<std::size_t>(1, kWindowBytes / length_), onFile_ - recno + 1));
    window_.resize(count * length_);
    windowFirst_ = 0;
    if (file_->ReadAt(Offset(recno), window_.data(), window_.size()) != static_cast<long long>(window_.size())) {
      current_ = 0;
      return Failed(kErrRead, file_->LastOsCode(), Describe(Msg::RecordUnreadable, {Num(recno)}), "DbGoto");
    }
    FlipPending(recno, count, window_.data());
    windowFirst_ = recno;
    windowCount_ = count;
    view_ = window_.data();
  } else if (file_->ReadAt(Offset(recno), record_.data(), length_) != static_cast<long long>(length_)) {
    current_ = 0;
    return Failed(kErrRead, file_->LastOsCode(), Describe(Msg::RecordUnreadable, {Num(recno)}), "DbGoto");
  } else {
    FlipPending(recno, 1, record_.data());
  }
  current_ = recno;
  return true;
}

bool RecordCache::Append() {
  if (!StoreCurrent()) return false;
  record_ = blank_;
  view_ = record_.data();
  appended_.append(record_);
  ++count_;
  current_ = count_;
  changed_ = true;
  return true;
}

std::size_t RecordCache::AheadPlace(std::uint32_t recno) const {
  if (aheadOrder_.empty() || recno == 0) return kNotAhead;
  // Along the walk: the record at the cursor, the next or the one before.
  for (std::size_t at : {aheadCursor_, aheadCursor_ + 1, aheadCursor_ - 1}) {
    if (at < aheadOrder_.size() && aheadOrder_[at] == recno) {
      aheadCursor_ = at;
      return at * length_;
    }
  }
  if (!aheadHashed_) HashAhead();
  const std::size_t mask = aheadKeys_.size() - 1;
  for (std::size_t i = AheadHash(recno, mask);; i = (i + 1) & mask) {
    if (aheadKeys_[i] == recno) {
      aheadCursor_ = aheadSlots_[i];
      return aheadCursor_ * length_;
    }
    if (aheadKeys_[i] == 0) return kNotAhead;
  }
}

void RecordCache::HashAhead() const {
  std::size_t slots = 1;
  while (slots < 2 * aheadOrder_.size()) slots <<= 1;
  aheadKeys_.assign(slots, 0);
  aheadSlots_.assign(slots, 0);
  for (std::size_t k = 0; k < aheadOrder_.size(); ++k) {
    const std::uint32_t r = aheadOrder_[k];
    if (r == 0) continue;
    std::size_t i = AheadHash(r, slots - 1);
    while (aheadKeys_[i] != 0) i = (i + 1) & (slots - 1);
    aheadKeys_[i] = r;
    aheadSlots_[i] = static_cast<std::uint32_t>(k);
  }
  aheadHashed_ = true;
}

void RecordCache::DropAhead() {
  std::string().swap(ahead_);
  std::vector<std::uint32_t>().swap(aheadOrder_);
  std::vector<std::uint32_t>().swap(aheadKeys_);
  std::vector<std::uint32_t>().swap(aheadSlots_);
  aheadHashed_ = false;
  aheadCursor_ = 0;
}

std::size_t RecordCache::ReadAheadCapacity() const { return std::max<std::size_t>(1, kAheadBytes / length_); }
std::size_t RecordCache::ReadAheadGap() const { return std::max<std::size_t>(1, kAheadGapBytes / length_); }

bool RecordCache::ReadAhead(const std::uint32_t* recnos, std::size_t count) {
  // What the store held goes; its memory stays for the records read now.
  aheadOrder_.clear();
  aheadHashed_ = false;
  aheadCursor_ = 0;
  if (file_ == nullptr || !file_->IsOpen() || !exclusive_) {
    DropAhead();
    return true;
  }
  // The file must hold every change before records are read from it.
  if (!StoreCurrent() || !FlushWindow()) {
    DropAhead();
    return false;
  }

  // The records on the file, as (record number, place) pairs sorted by
  // number; a number asked for again keeps its first place.
  const std::size_t n = std::min(count, ReadAheadCapacity());
  const std::size_t len = length_;
  // A buffer too small for these records is let go before the larger one is
  // taken, so that the two are never held at once.
  auto room = [](auto& buffer, std::size_t size) {
    if (buffer.capacity() >= size) return;
    std::remove_reference_t<decltype(buffer)>().swap(buffer);
    buffer.reserve(size);
  };
  room(aheadOrder_, n);
  room(ahead_, n * len);
  std::vector<std::uint64_t> byRecord;
  byRecord.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t r = recnos[k];
    if (r >= 1 && r <= onFile_) byRecord.push_back(std::uint64_t{r} << 32 | k);
  }
  if (byRecord.empty()) {
    DropAhead();
    return true;
  }
  SortByRecordNumber(byRecord, onFile_);
  aheadOrder_.assign(n, 0);
  ahead_.resize(n * len);
  const std::size_t wanted = byRecord.size();
  const std::uint32_t gap = static_cast<std::uint32_t>(ReadAheadGap());
  const std::uint32_t span = static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / len));
  auto recnoAt = [&](std::size_t k) { return static_cast<std::uint32_t>(byRecord[k] >> 32); };
  std::uint32_t previous = 0;
  std::string blockRead;
  // Runs of wanted records close together are read with one read each.
  for (std::size_t first = 0; first < wanted;) {
    std::size_t last = first;
    while (last + 1 < wanted && recnoAt(last + 1) - recnoAt(last) <= gap &&
           recnoAt(last + 1) - recnoAt(first) < span)
      ++last;
    const std::uint32_t from = recnoAt(first);
    const std::size_t bytes = static_cast<std::size_t>(recnoAt(last) - from + 1) * len;
    if (blockRead.size() < bytes) blockRead.resize(std::max(bytes, kBlockBytes));
    char* block = blockRead.data();
    if (file_->ReadAt(Offset(from), block, bytes) != static_cast<long long>(bytes)) {
      DropAhead();
      return Failed(kErrRead, file_->LastOsCode(), Describe(Msg::RecordUnreadable, {Num(from)}), "DbSkip");
    }
    FlipPending(from, bytes / len, block);
    for (std::size_t k = first; k <= last; ++k) {
      const std::uint32_t r = recnoAt(k);
      if (r == previous) continue;
      previous = r;
      const std::size_t slot = static_cast<std::size_t>(byRecord[k] & 0xFFFFFFFFu);
      aheadOrder_[slot] = r;
      std::memcpy(ahead_.data() + slot * len, block + static_cast<std::size_t>(r - from) * len, len);
    }
    first = last + 1;
  }
  // Only the records stay: the sorted numbers and the block go with the call.
  return true;
}

void RecordCache::ChangesInto(std::uint32_t first, std::size_t n, char* block) const {
  FlipPending(first, n, block);
  const std::uint32_t last = first + static_cast<std::uint32_t>(n) - 1;
  if (windowChanged_ && windowFirst_ != 0) {
    const std::uint32_t from = std::max(first, windowFirst_);
    const std::uint32_t to = std::min(last, windowFirst_ + windowCount_ - 1);
    if (from <= to)
      std::memcpy(block + static_cast<std::size_t>(from - first) * length_,
                  window_.data() + static_cast<std::size_t>(from - windowFirst_) * length_,
                  static_cast<std::size_t>(to - from + 1) * length_);
  }
  if (changed_ && current_ != 0 && current_ >= first && current_ <= last)
    std::memcpy(block + static_cast<std::size_t>(current_ - first) * length_, record_.data(), length_);
}

void RecordCache::Reset(std::uint32_t onFile) {
  DropAhead();
  appended_.clear();
  windowFirst_ = windowCount_ = 0;
  windowChanged_ = false;
  lastLoaded_ = 0;
  current_ = 0;
  changed_ = false;
  record_ = blank_;
  view_ = record_.data();
  count_ = onFile_ = onFile;
  DropFlags();
  wrote_ = false;
}

void RecordCache::Drop() {
  Detach();
  DropAhead();
  DropFlags();
  appended_.clear();
  windowFirst_ = windowCount_ = 0;
  windowChanged_ = false;
  current_ = 0;
  changed_ = false;
}

}  // namespace platform::dbf
