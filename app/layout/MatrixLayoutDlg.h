#pragma once

#include <QDialog>

#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

// Chooses rows and columns of a matrix layout. Both boxes offer their own choices; picking
// a value in one box picks, in the other, the first value whose product with it is the
// largest row choice, so every fixture gets one place.
class MatrixLayoutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRowBoxId = 1264;
    static constexpr int kColumnBoxId = 1265;

    MatrixLayoutDlg(const std::vector<int>& rowChoices, const std::vector<int>& columnChoices,
                    QWidget* parent = nullptr);

    // Every k from 1 to n that divides n, ascending; empty for n below 1.
    static std::vector<int> Divisors(int n);
    // The index of the first choice c with value * c == target; -1 when none.
    static int MatchingIndex(int value, const std::vector<int>& choices, int target);

    QComboBox* RowBox() const { return rowBox_; }
    QComboBox* ColumnBox() const { return columnBox_; }
    // The result after OK; 0 before and after Cancel.
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }

    void accept() override;

private:
    void OnRowChosen();
    void OnColumnChosen();
    int Target() const;

    std::vector<int> rowChoices_;
    std::vector<int> columnChoices_;
    int rows_ = 0;
    int columns_ = 0;
    QComboBox* rowBox_ = nullptr;
    QComboBox* columnBox_ = nullptr;
};
