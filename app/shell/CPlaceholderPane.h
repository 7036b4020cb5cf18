#pragma once

#include <QWidget>

// An editor window whose own content is not there yet: an empty window with its title and
// its numeric id, shown in the docking pane that will later hold the real editor.
class CPlaceholderPane : public QWidget {
    Q_OBJECT
public:
    CPlaceholderPane(const QString& title, int id, QWidget* parent = nullptr);

    QString Title() const { return title_; }
    // A line of text under the title ("" for none).
    void SetNote(const QString& note);
    QString Note() const { return note_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString note_;
};
