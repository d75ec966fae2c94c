#pragma once

#include <QAbstractTableModel>

#include "WordList.h"

// Shows one WordList as two columns, the word and the whole hint, following every change of the
// list row by row: row N is the list's row N. It copies nothing: each cell is decoded when the
// view asks for it. What the find bar leaves in sight and the order a header click asks for are
// a proxy over it (EntryProxyModel).
//
// A cell shows its text on one line: control bytes (a line feed, a tab...) as the visible
// marks of Unicode's control pictures, the byte 0x98 as U+FFFD. A hint of any length costs as
// little to show as a short one: only its first kShownCharacters are decoded, more than any
// screen can hold in a column.
class WordListModel : public QAbstractTableModel, private WordListListener {
    Q_OBJECT
public:
    static constexpr int kShownCharacters = 2048;

    // The text a cell shows for these bytes.
    static QString ShownText(std::string_view bytes);

    explicit WordListModel(WordList& list, QObject* parent = nullptr);
    ~WordListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const WordList& List() const { return list_; }

private:
    void RowsAboutToBeInserted(int first, int last) override;
    void RowsInserted() override;
    void RowReplaced(int row) override;
    void RowsAboutToBeRemoved(int first, int last) override;
    void RowsRemoved() override;
    void AboutToBeCleared() override;
    void Cleared() override;

    WordList& list_;
};
