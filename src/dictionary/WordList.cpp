#include "WordList.h"

#include <cassert>
#include <cstring>
#include <utility>

WordList::WordList(WordList&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      spans_(std::move(other.spans_)),
      garbage_(std::exchange(other.garbage_, 0)) {
    other.bytes_.clear();
    other.spans_.clear();
}

WordList& WordList::operator=(WordList&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    spans_ = std::move(other.spans_);
    garbage_ = std::exchange(other.garbage_, 0);
    other.bytes_.clear();
    other.spans_.clear();
    return *this;
}

std::string_view WordList::Get(int row) const {
    assert(row >= 0 && row < Count());
    const Span& span = spans_[static_cast<std::size_t>(row)];
    return {bytes_.data() + span.offset, span.size};
}

void WordList::AppendBytes(std::string_view entry) {
    const std::size_t offset = bytes_.size();
    bytes_.insert(bytes_.end(), entry.begin(), entry.end());
    spans_.push_back({offset, entry.size()});
}

void WordList::Append(std::string_view entry) {
    const int row = Count();
    if (listener_) {
        listener_->RowsAboutToBeInserted(row, row);
    }
    AppendBytes(entry);
    if (listener_) {
        listener_->RowsInserted();
    }
}

void WordList::AppendAll(WordList&& other) {
    if (other.spans_.empty()) {
        return;
    }
    const int first = Count();
    const int last = first + other.Count() - 1;
    if (listener_) {
        listener_->RowsAboutToBeInserted(first, last);
    }
    if (spans_.empty()) {
        bytes_ = std::move(other.bytes_);
        spans_ = std::move(other.spans_);
        garbage_ = other.garbage_;
    } else {
        const std::size_t base = bytes_.size();
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
        spans_.reserve(spans_.size() + other.spans_.size());
        for (const Span& span : other.spans_) {
            spans_.push_back({span.offset + base, span.size});
        }
        garbage_ += other.garbage_;
    }
    other.bytes_.clear();
    other.spans_.clear();
    other.garbage_ = 0;
    if (listener_) {
        listener_->RowsInserted();
    }
}

void WordList::Replace(int row, std::string_view entry) {
    assert(row >= 0 && row < Count());
    Span& span = spans_[static_cast<std::size_t>(row)];
    if (entry.size() <= span.size) {
        // Fits in place. `entry` may point into this buffer, so the ranges may overlap.
        if (!entry.empty()) {
            std::memmove(bytes_.data() + span.offset, entry.data(), entry.size());
        }
        garbage_ += span.size - entry.size();
        span.size = entry.size();
    } else {
        // `entry` may point into bytes_, which insert() can reallocate.
        const std::string copy(entry);
        garbage_ += span.size;
        span.offset = bytes_.size();
        span.size = copy.size();
        bytes_.insert(bytes_.end(), copy.begin(), copy.end());
    }
    CompactIfWasteful();
    if (listener_) {
        listener_->RowReplaced(row);
    }
}

void WordList::Remove(int row) {
    assert(row >= 0 && row < Count());
    if (listener_) {
        listener_->RowsAboutToBeRemoved(row, row);
    }
    garbage_ += spans_[static_cast<std::size_t>(row)].size;
    spans_.erase(spans_.begin() + row);
    CompactIfWasteful();
    if (listener_) {
        listener_->RowsRemoved();
    }
}

void WordList::Clear() {
    if (listener_) {
        listener_->AboutToBeCleared();
    }
    bytes_.clear();
    bytes_.shrink_to_fit();
    spans_.clear();
    spans_.shrink_to_fit();
    garbage_ = 0;
    if (listener_) {
        listener_->Cleared();
    }
}

void WordList::Reserve(std::size_t entries, std::size_t bytes) {
    spans_.reserve(entries);
    bytes_.reserve(bytes);
}

void WordList::CompactIfWasteful() {
    // Rewrite the buffer once half of it is dead text; amortised over the edits that made it.
    if (garbage_ < 4096 || garbage_ * 2 < bytes_.size()) {
        return;
    }
    std::vector<char> packed;
    packed.reserve(bytes_.size() - garbage_);
    for (Span& span : spans_) {
        const std::size_t offset = packed.size();
        packed.insert(packed.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(span.offset),
                      bytes_.begin() + static_cast<std::ptrdiff_t>(span.offset + span.size));
        span.offset = offset;
    }
    bytes_ = std::move(packed);
    garbage_ = 0;
}
