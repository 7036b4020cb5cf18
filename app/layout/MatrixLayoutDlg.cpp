/*
 * Lets the user pick a row and a column count whose product stays at one target, the largest row
 * choice. A pick in either box goes through MatchingIndex to find its partner in the other list,
 * and the other box follows if there is one. The numbers reach Rows() and Columns() only in
 * accept(), so a rejected dialog leaves them at 0.
 */
#include "layout/MatrixLayoutDlg.h"

#include "kit/KitIds.h"
#include "client/LanguageTexts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {
// An empty box has empty text, which converts to 0.
int ValueOf(const QComboBox* box) { return box->currentText().toInt(); }
}  // namespace

MatrixLayoutDlg::MatrixLayoutDlg(const std::vector<int>& rowChoices, const std::vector<int>& columnChoices,
                                 QWidget* parent)
    : QDialog(parent), rowChoices_(rowChoices), columnChoices_(columnChoices)
{
    KitIds::Set(this, 548);
    setWindowTitle(LanguageTexts::Instance().GetControlText("ID_GROUPS_FIXTURES_RECTANGE"));
    rowBox_ = new QComboBox(this);
    columnBox_ = new QComboBox(this);
    KitIds::Set(rowBox_, kRowBoxId);
    KitIds::Set(columnBox_, kColumnBoxId);
    for (int value : rowChoices_)
        rowBox_->addItem(QString::number(value));
    for (int value : columnChoices_)
        columnBox_->addItem(QString::number(value));
    // The opening pair is the first row choice with the last column choice: if both lists are the
    // divisors of 12, that is 1 x 12, which already meets the target.
    rowBox_->setCurrentIndex(rowBox_->count() > 0 ? 0 : -1);
    columnBox_->setCurrentIndex(columnBox_->count() - 1);
    for (QComboBox* box : {rowBox_, columnBox_})
        box->setMinimumWidth(90);

    auto* rowLabel = new QLabel(LanguageTexts::Instance().GetControlText("ID_FIXTRUES_ROW"), this);
    auto* columnLabel = new QLabel(LanguageTexts::Instance().GetControlText("ID_FIXTRUES_COL"), this);
    rowBox_->setAccessibleName(LanguageTexts::Instance().GetName("ID_FIXTRUES_ROW"));
    columnBox_->setAccessibleName(LanguageTexts::Instance().GetName("ID_FIXTRUES_COL"));
    KitIds::Set(rowLabel, 1273);
    KitIds::Set(columnLabel, 1274);
    auto* times = new QLabel(QStringLiteral("x"), this);
    times->setAlignment(Qt::AlignCenter);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(LanguageTexts::Instance().GetControlText("IDC_OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(LanguageTexts::Instance().GetControlText("IDC_CANCEL"), QDialogButtonBox::RejectRole);
    KitIds::Set(ok, 1);
    KitIds::Set(cancel, 2);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(rowLabel, 0, 0);
    grid->addWidget(columnLabel, 0, 2);
    grid->addWidget(rowBox_, 1, 0);
    grid->addWidget(times, 1, 1);
    grid->addWidget(columnBox_, 1, 2);
    grid->addWidget(buttons, 2, 0, 1, 3);
    grid->setContentsMargins(16, 14, 16, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);

    // activated fires for a user's choice but not for setCurrentIndex, so the two handlers can
    // move each other's box without calling each other in a loop.
    connect(rowBox_, &QComboBox::activated, this, [this] { OnRowChosen(); });
    connect(columnBox_, &QComboBox::activated, this, [this] { OnColumnChosen(); });
}

std::vector<int> MatrixLayoutDlg::Divisors(int n)
{
    std::vector<int> out;
    for (int k = 1; k <= n; ++k)
        if (n % k == 0)
            out.push_back(k);
    return out;
}

int MatrixLayoutDlg::MatchingIndex(int value, const std::vector<int>& choices, int target)
{
    // The result doubles as a combo box index because the constructor adds the items in the order
    // of the choices; sorting or filtering a box alone would break this.
    for (size_t i = 0; i < choices.size(); ++i)
        if (value * choices[i] == target)
            return static_cast<int>(i);
    return -1;
}

int MatrixLayoutDlg::Target() const
{
    // max_element returns the end iterator for an empty list, which must not be dereferenced,
    // hence the 0.
    return rowChoices_.empty() ? 0 : *std::max_element(rowChoices_.begin(), rowChoices_.end());
}

void MatrixLayoutDlg::OnRowChosen()
{
    // With the divisors of 12 in both lists, choosing 3 rows selects 4 columns. Without a match
    // the column box keeps its value, and the product then differs from the target.
    const int match = MatchingIndex(ValueOf(rowBox_), columnChoices_, Target());
    if (match >= 0)
        columnBox_->setCurrentIndex(match);
}

void MatrixLayoutDlg::OnColumnChosen()
{
    const int match = MatchingIndex(ValueOf(columnBox_), rowChoices_, Target());
    if (match >= 0)
        rowBox_->setCurrentIndex(match);
}

void MatrixLayoutDlg::accept()
{
    // Both values are stored before the base call because that call emits accepted(), whose
    // receivers may read them.
    columns_ = ValueOf(columnBox_);
    rows_ = ValueOf(rowBox_);
    QDialog::accept();
}
