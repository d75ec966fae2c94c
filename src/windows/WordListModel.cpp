#include "WordListModel.h"

#include "Cp1251.h"
#include "Dictionary.h"

WordListModel::WordListModel(WordList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
    list_.SetListener(this);
}

WordListModel::~WordListModel() {
    list_.SetListener(nullptr);
}

int WordListModel::rowCount(const QModelIndex& parent) const {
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
    return DecodeCp1251(index.column() == 0 ? split.word : split.hint);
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
    beginResetModel();
}
void WordListModel::Cleared() {
    endResetModel();
}
