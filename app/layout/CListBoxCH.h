#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

// A list of named rows, 30 pixels high, the current one painted orange (grey while the list
// is disabled). A left button release picks the row under the pointer (the last row when
// the pointer is below it) and reports it with RowClicked; CLBEditorWnd renames a row in
// place and reports ItemEdited.
class CListBoxCH : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;
    static constexpr int kMaxTextLength = 99;  // characters a row keeps
    static constexpr QRgb kSelectedColor = qRgb(253, 153, 62);
    static constexpr QRgb kRowColor = qRgb(207, 210, 216);
    // While the list is disabled.
    static constexpr QRgb kDisabledRowColor = qRgb(222, 223, 226);
    static constexpr QRgb kDisabledSelectedColor = qRgb(205, 205, 205);
    static constexpr QRgb kDisabledTextColor = qRgb(120, 120, 120);

    explicit CListBoxCH(QWidget* parent = nullptr);

    // Appends a row; a text longer than a row keeps is cut.
    void AddItem(const QString& text);
    // "" when n is not a row.
    QString GetItemText(int n) const;
    QString GetSelectedText() const { return GetItemText(m_nCurRow); }
    void SetItemText(int n, const QString& text);
    void DeleteRow(int n);
    void DeleteAllRows();
    int RowCount() const { return count(); }

    // The row last clicked or edited; -1 before the first.
    int CurrentRow() const { return m_nCurRow; }
    // Makes the row current and shows it selected.
    void SetCurrent(int row);
    // The row a release at that viewport height picks: the row there, the last row below
    // the rows, -1 without rows.
    int RowForY(int y) const;

signals:
    void RowClicked(int row);
    void ItemEdited(int row);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class CLBEditorWnd;
    int m_nCurRow = -1;
};

// A one-line editor over a row of a CListBoxCH. Enter, Tab, a click outside and a change
// of focus keep the text; Escape discards it. It deletes itself when the edit ends.
class CLBEditorWnd : public QLineEdit {
    Q_OBJECT
public:
    explicit CLBEditorWnd(CListBoxCH* list);
    ~CLBEditorWnd() override;

    // False (and the editor deleted) when row is not a row of the list.
    bool BeginEdit(int row);
    void EndEdit(bool keep);
    int Row() const { return row_; }

protected:
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<CListBoxCH> list_;
    int row_ = -1;
    bool ended_ = false;
};
