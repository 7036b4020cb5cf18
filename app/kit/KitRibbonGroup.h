#pragma once
#include <QFrame>
#include <QList>

class KitCommandRegistry;
class QHBoxLayout;
class QLabel;
class QToolButton;

// A group of large buttons on a ribbon tab, with its caption under them.
class KitRibbonGroup : public QFrame {
    Q_OBJECT
public:
    KitRibbonGroup(KitCommandRegistry* commands, const QString& caption, QWidget* parent = nullptr);

    // A large button (icon above caption) offering the command; the command is declared
    // in the registry when it is not there yet.
    QToolButton* AddButton(int commandId);
    QToolButton* FindButton(int commandId) const;
    const QList<QToolButton*>& Buttons() const { return buttons_; }

    void SetCaption(const QString& caption);
    QString Caption() const;

private:
    KitCommandRegistry* commands_;
    QHBoxLayout* row_;
    QLabel* caption_;
    QList<QToolButton*> buttons_;
};
