#pragma once

#include <QFont>
#include <QRect>
#include <QStringList>
#include <QWidget>

// Where the clickable lines of COpenRecentStatic lie: entry i in the box left 10,
// top 10 + 20 i, 220 wide and 20 high.
class RecentLinesLayout {
public:
    static constexpr int kLeft = 10;
    static constexpr int kTop = 10;
    static constexpr int kRight = 230;
    static constexpr int kLineHeight = 20;

    static QRect EntryBox(int index);
    // The entry under a point of a list of `count` entries; -1 for none.
    static int HitTest(QPoint point, int count);
};

// A custom-drawn list of clickable lines: the start guide's recent projects, or its single
// "open an existing project" link.
class COpenRecentStatic : public QWidget {
    Q_OBJECT
public:
    explicit COpenRecentStatic(QWidget* parent = nullptr);

    // The start guide's font ("宋体" where present) at a pixel height, normal weight.
    static QFont GuideFont(int pixelHeight);

    void SetEntries(const QStringList& entries);
    QStringList Entries() const { return entries_; }
    void SetOpenExisting(bool openExisting) { openExisting_ = openExisting; }
    bool OpenExisting() const { return openExisting_; }
    void SetTextHeight(int height);
    int Hover() const { return hover_; }
    // Removes the first entry equal to the text and forgets the hover.
    void RemoveEntry(const QString& text);

    QSize sizeHint() const override;

signals:
    // An entry was clicked (released on).
    void EntryClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QStringList entries_;
    bool openExisting_ = false;
    int textHeight_ = 12;
    int hover_ = -1;
};
