#include "WordListModel.h"

#include <algorithm>

#include "Cp1251.h"
#include "Dictionary.h"

QString WordListModel::ShownText(std::string_view bytes) {
    const std::size_t size = std::min<std::size_t>(bytes.size(), kShownCharacters);
    QString text(static_cast<qsizetype>(size), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i < size; ++i) {
        const auto code = static_cast<unsigned char>(bytes[i]);
        if (code < 0x20) {
            out[i] = QChar(static_cast<char16_t>(0x2400 + code));  // ␀ .. ␟
        } else if (code == 0x7F) {
            out[i] = QChar(u'\u2421');  // ␡
        } else {
            out[i] = QChar(Cp1251ToUnicode(code).value_or(u'\uFFFD'));
        }
    }
    return text;
}

WordListModel::WordListModel(WordList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
    list_.AddListener(this);
}

WordListModel::~WordListModel() {
    list_.RemoveListener(this);
}

int WordListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    return filter_ ? static_cast<int>(filter_->size()) : list_.Count();
}

void WordListModel::SetFilter(std::optional<std::vector<int>> rows) {
    beginResetModel();
    filter_ = std::move(rows);
    endResetModel();
}

int WordListModel::SourceRow(int shownRow) const {
    if (!filter_) {
        return shownRow;
    }
    return shownRow >= 0 && shownRow < static_cast<int>(filter_->size())
               ? (*filter_)[static_cast<std::size_t>(shownRow)]
               : -1;
}

int WordListModel::ShownRow(int sourceRow) const {
    if (!filter_) {
        return sourceRow;
    }
    const auto at = std::find(filter_->begin(), filter_->end(), sourceRow);
    return at == filter_->end() ? -1 : static_cast<int>(at - filter_->begin());
}

int WordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant WordListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const int row = SourceRow(index.row());
    if (row < 0 || row >= list_.Count()) {
        return {};
    }
    const SplitWord split = SplitEntry(list_.Get(row));
    return ShownText(index.column() == 0 ? split.word : split.hint);
}

QVariant WordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) {
        return {};
    }
    return section == 0 ? QStringLiteral("Слово") : QStringLiteral("Подсказка");
}

Qt::ItemFlags WordListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void WordListModel::RowsAboutToBeInserted(int first, int last) {
    if (!filter_) {
        beginInsertRows({}, first, last);
        return;
    }
    // The rows from `first` on move down; the new ones are shown before the first shown row
    // that comes after them.
    const int count = last - first + 1;
    std::vector<int>& rows = *filter_;
    std::size_t at = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] >= first) {
            rows[i] += count;
            at = std::min(at, i);
        }
    }
    beginInsertRows({}, static_cast<int>(at), static_cast<int>(at) + count - 1);
    for (int k = 0; k < count; ++k) {
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at) + k, first + k);
    }
}
void WordListModel::RowsInserted() {
    endInsertRows();
}
void WordListModel::RowReplaced(int row) {
    const int shown = ShownRow(row);
    if (shown >= 0) {
        emit dataChanged(index(shown, 0), index(shown, 1));
    }
}
void WordListModel::RowsAboutToBeRemoved(int first, int last) {
    if (!filter_) {
        beginRemoveRows({}, first, last);
        return;
    }
    // One row at a time is all a list removes.
    const int shown = ShownRow(first);
    removingShown_ = shown >= 0;
    if (removingShown_) {
        beginRemoveRows({}, shown, shown);
        filter_->erase(filter_->begin() + shown);
    }
    const int count = last - first + 1;
    for (int& row : *filter_) {
        if (row > last) {
            row -= count;
        }
    }
}
void WordListModel::RowsRemoved() {
    if (!filter_ || removingShown_) {
        endRemoveRows();
    }
    removingShown_ = false;
}
void WordListModel::AboutToBeCleared() {
    beginResetModel();
    if (filter_) {
        filter_->clear();
    }
}
void WordListModel::Cleared() {
    endResetModel();
}
