/*
 * Offers one WordList as a two-column Qt table model, decoding a cell's bytes only when asked. The
 * model listens to the list for its whole life and passes each notice on as the matching Qt call.
 * Insertions, removals and clearing come as a notice before and one after the change; views lose
 * track of their rows if a pair is broken.
 */
#include "WordListModel.h"

#include <algorithm>

#include "Cp1251.h"
#include "Dictionary.h"

QString WordListModel::ShownText(std::string_view bytes) {
    // One byte becomes one character, so the length is known beforehand and the loop fills the
    // whole uninitialized string.
    const std::size_t size = std::min<std::size_t>(bytes.size(), kShownCharacters);
    QString text(static_cast<qsizetype>(size), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i < size; ++i) {
        const auto code = static_cast<unsigned char>(bytes[i]);
        if (code < 0x20) {
            // A line feed, 0x0A, becomes U+240A.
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

// The list must outlive the model, which still calls it here.
WordListModel::~WordListModel() {
    list_.RemoveListener(this);
}

int WordListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : list_.Count();
}

int WordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant WordListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= list_.Count()) {
        return {};
    }
    const SplitWord split = SplitEntry(list_.Get(index.row()));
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
    beginInsertRows({}, first, last);
}
void WordListModel::RowsInserted() {
    endInsertRows();
}
void WordListModel::RowReplaced(int row) {
    emit dataChanged(index(row, 0), index(row, 1));
}
void WordListModel::RowsAboutToBeRemoved(int first, int last) {
    beginRemoveRows({}, first, last);
}
void WordListModel::RowsRemoved() {
    endRemoveRows();
}
void WordListModel::AboutToBeCleared() {
    // A reset makes views drop their selection and current index along with the rows.
    beginResetModel();
}
void WordListModel::Cleared() {
    endResetModel();
}
