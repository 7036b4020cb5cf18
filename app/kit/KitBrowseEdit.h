#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

// An edit with a browse button that fills it from a file or folder chooser.
class KitBrowseEdit : public QWidget {
    Q_OBJECT
public:
    enum Mode { File, Folder };
    explicit KitBrowseEdit(Mode mode, QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& text);
    // The accessible names of the edit and of its browse button.
    void SetNames(const QString& edit, const QString& button);
    void SetFilter(const QString& filter) { filter_ = filter; }  // for files, as KitFileDialog takes it
    void Browse();  // what the button does: a chosen name replaces the text

    QLineEdit* Edit() const { return edit_; }
    QToolButton* Button() const { return button_; }

private:
    Mode mode_;
    QString filter_;
    QLineEdit* edit_ = nullptr;
    QToolButton* button_ = nullptr;
};
