/*
 * Tests a calendar widget from its geometry up to its header text. The layout tests set up a bare
 * KitCalendarLayout (view, size, date, scroll), call Arrange, and then read hits and placed
 * rectangles. The store test checks on which days recurring series appear. The widget tests share
 * a KitCalendarControl holding one item: Populate carries provider data into the layout, while
 * simulated mouse and key input travels the other way, into the provider. The last two tests check
 * the localized date headers, which need no widget instance.
 */
#include <kit/KitCalendarControl.h>
#include <kit/KitCalendarLayout.h>

#include <QCalendarWidget>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Points in the time grid are built from the layout's own constants. The month cases also use
// literal offsets such as 90, which rely on rows of 80, that is 20 * kSlot = 480 split over six
// rows, so a new slot height would shift them.
constexpr int kGridTop = KitCalendarLayout::kHeaderHeight;
constexpr int kSlot = KitCalendarLayout::kSlotHeight;

// The default of 10 minutes is shorter than a half-hour slot, which the overlap test uses to check
// the least height of an item.
KitCalendarEvent Item(int id, QDateTime start, int minutes = 10)
{
    KitCalendarEvent e;
    e.id = id;
    e.start = start;
    e.SetDurationMinutes(minutes);
    e.subject = QStringLiteral("Item %1").arg(id);
    return e;
}

// The width of 758 leaves 700 beside the 58 pixels of the time axis, so seven week columns get
// exactly 100 each. Twenty half-hour slots from 08:00 show the day until 18:00. The caller still
// has to call Arrange.
KitCalendarLayout MakeLayout(KitCalendarLayout::View view, bool compress = true)
{
    KitCalendarLayout layout;
    layout.SetView(view);
    layout.SetSize(QSize(758, kGridTop + 20 * kSlot));
    layout.SetDate(QDate(2025, 3, 5));  // a Wednesday
    layout.SetCompressWeekend(compress);
    layout.SetScrollSlot(16);  // 08:00 at the top
    return layout;
}

// One point and what must be found there. A null day or time is an expectation too: a day header
// has a day but no time, a month cell likewise, and the time axis has neither.
struct HitCase {
    const char* name;
    KitCalendarLayout::View view;
    bool compress;
    QPoint point;
    KitCalendarLayout::HitPart part;
    QDate day;
    QDateTime time;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HitCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const HitCase& c, std::ostream* os) { *os << c.name; }

class CalendarHit : public testing::TestWithParam<HitCase> {};

// In the time grid, 12 * kSlot + 3 lies 12 half hours below 08:00, so at 14:00, and 2 * kSlot - 1
// is the last pixel row of the 08:30 slot. In the week view x 750 gives (750 - 58) / 100, column
// 6, which is Sunday.
TEST_P(CalendarHit, NamesThePartDayAndTimeUnderThePoint)
{
    const HitCase& c = GetParam();
    KitCalendarLayout layout = MakeLayout(c.view, c.compress);
    layout.Arrange({});
    const KitCalendarLayout::Hit hit = layout.HitTest(c.point);
    EXPECT_EQ(hit.part, c.part);
    // Month cells count from Monday 24 February: row 1, column 2 is 7 + 2 = 9 days on, 5 March.
    // With the weekend compressed, Saturday and Sunday share the last column and y decides: 2
    // pixels into the row is the 8th, 70 pixels in is the 9th.
    EXPECT_EQ(hit.day, c.day);
    EXPECT_EQ(hit.time, c.time);
}

// Day columns start at x 58; the week view's seven columns are 100 wide.
INSTANTIATE_TEST_SUITE_P(
    Points, CalendarHit,
    testing::Values(
        HitCase{"DaySlotAt1400", KitCalendarLayout::Day, true, {300, kGridTop + 12 * kSlot + 3},
                KitCalendarLayout::HitTimeSlot, QDate(2025, 3, 5), QDateTime(QDate(2025, 3, 5), QTime(14, 0))},
        HitCase{"DaySlotAt0830", KitCalendarLayout::Day, true, {300, kGridTop + kSlot + kSlot - 1},
                KitCalendarLayout::HitTimeSlot, QDate(2025, 3, 5), QDateTime(QDate(2025, 3, 5), QTime(8, 30))},
        HitCase{"DayHeader", KitCalendarLayout::Day, true, {300, 5}, KitCalendarLayout::HitHeader,
                QDate(2025, 3, 5), {}},
        HitCase{"DayTimeAxis", KitCalendarLayout::Day, true, {20, 200}, KitCalendarLayout::HitNone, {}, {}},
        HitCase{"Outside", KitCalendarLayout::Day, true, {300, 2000}, KitCalendarLayout::HitNone, {}, {}},
        HitCase{"WeekMondayColumn", KitCalendarLayout::Week, true, {60, kGridTop + 4 * kSlot},
                KitCalendarLayout::HitTimeSlot, QDate(2025, 3, 3), QDateTime(QDate(2025, 3, 3), QTime(10, 0))},
        HitCase{"WeekSundayColumn", KitCalendarLayout::Week, true, {750, kGridTop + 1},
                KitCalendarLayout::HitTimeSlot, QDate(2025, 3, 9), QDateTime(QDate(2025, 3, 9), QTime(8, 0))},
        // Month: 6 rows of 80 under the header; March 2025 opens on Saturday, the grid
        // on Monday 24 February.
        HitCase{"MonthFirstCell", KitCalendarLayout::Month, false, {10, kGridTop + 10},
                KitCalendarLayout::HitDayCell, QDate(2025, 2, 24), {}},
        HitCase{"MonthSecondRowWednesday", KitCalendarLayout::Month, false, {2 * 108 + 50, kGridTop + 90},
                KitCalendarLayout::HitDayCell, QDate(2025, 3, 5), {}},
        HitCase{"MonthSundayColumn", KitCalendarLayout::Month, false, {750, kGridTop + 90},
                KitCalendarLayout::HitDayCell, QDate(2025, 3, 9), {}},
        HitCase{"CompressedSaturdayTop", KitCalendarLayout::Month, true, {700, kGridTop + 82},
                KitCalendarLayout::HitDayCell, QDate(2025, 3, 8), {}},
        HitCase{"CompressedSundayBottom", KitCalendarLayout::Month, true, {700, kGridTop + 150},
                KitCalendarLayout::HitDayCell, QDate(2025, 3, 9), {}},
        HitCase{"MonthHeader", KitCalendarLayout::Month, true, {100, 5}, KitCalendarLayout::HitHeader, {}, {}}));

// Items 1 (09:00 to 10:00) and 2 (from 09:30) overlap and split the column. Item 3 at 11:00 meets
// neither, so their split must not narrow it.
TEST(CalendarLayout, OverlappingItemsShareTheColumnAndHitTheirItem)
{
    KitCalendarLayout layout = MakeLayout(KitCalendarLayout::Day);
    const QDate day(2025, 3, 5);
    // Arrange takes one list of events per shown day, hence the inner braces around the single
    // day's items.
    layout.Arrange({{Item(1, QDateTime(day, QTime(9, 0)), 60), Item(2, QDateTime(day, QTime(9, 30))),
                     Item(3, QDateTime(day, QTime(11, 0))), Item(4, QDateTime(day, QTime(2, 0)))}});
    // Item 4 lies above the scrolled grid and is not placed.
    ASSERT_EQ(layout.Placed().size(), 3u);
    const QRect a = layout.Placed()[0].rect;
    const QRect b = layout.Placed()[1].rect;
    const QRect c = layout.Placed()[2].rect;
    // 09:00 is two half-hour slots below 08:00, and 60 minutes cover two slots less one pixel.
    EXPECT_EQ(a.top(), kGridTop + 2 * kSlot);
    EXPECT_EQ(a.height(), 2 * kSlot - 1);
    EXPECT_LT(a.right(), b.left());  // side by side
    EXPECT_NEAR(a.width(), b.width(), 2);
    // The factor is 1.8 rather than 2 to leave room for a gap between the two halves.
    EXPECT_GT(c.width(), 1.8 * a.width());  // alone again: the whole width
    // A 10-minute item still takes one slot's height.
    EXPECT_EQ(c.height(), kSlot - 1);

    const KitCalendarLayout::Hit hit = layout.HitTest(b.center());
    EXPECT_EQ(hit.part, KitCalendarLayout::HitEvent);
    // eventIndex is a position in Placed(), not an event id: here it is 1 for the item with id 2.
    EXPECT_EQ(layout.Placed()[hit.eventIndex].event.id, 2);
    EXPECT_EQ(hit.time, QDateTime(day, QTime(9, 30)));
}

TEST(CalendarLayout, AFullMonthCellShowsWhatFitsAndCountsTheRest)
{
    KitCalendarLayout layout = MakeLayout(KitCalendarLayout::Month, false);
    // Six weeks of seven cells, one list each. The index is the distance from Monday 24 February,
    // so 5 March is 9.
    std::vector<std::vector<KitCalendarEvent>> perDay(42);
    const QDate day(2025, 3, 5);  // index 9
    // Ids 1 to 8 get the hours 20:00 down to 13:00. They are handed over latest first, so id 8
    // comes out on top only if the layout sorts by time.
    for (int i = 0; i < 8; ++i)
        perDay[9].push_back(Item(i + 1, QDateTime(day, QTime(20 - i, 0))));
    layout.Arrange(perDay);
    // A cell of 80 holds three lines below its date: two items and the count of six more.
    ASSERT_EQ(layout.Placed().size(), 2u);
    EXPECT_EQ(layout.Placed()[0].event.id, 8);  // earliest first
    ASSERT_EQ(layout.MoreMarks().size(), 1u);
    EXPECT_EQ(layout.MoreMarks()[0].hidden, 6);
    EXPECT_EQ(layout.MoreMarks()[0].day, day);
    EXPECT_TRUE(layout.DayRect(9).contains(layout.Placed()[1].rect));
}

TEST(CalendarStore, SeriesGiveOccurrencesOnTheirDaysFromTheirStart)
{
    KitCalendarMemoryStore store;
    KitCalendarEvent once = Item(1, QDateTime(QDate(2024, 6, 15), QTime(8, 30)));
    KitCalendarEvent weekly = Item(2, QDateTime(QDate(2000, 1, 1), QTime(20, 0)));
    KitCalendarRecurrence pattern;
    pattern.type = KitCalendarRecurrence::Weekly;
    pattern.weekdayMask = KitCalendarRecurrence::Monday | KitCalendarRecurrence::Wednesday;
    pattern.startDate = QDate(2000, 1, 1);
    pattern.startTime = QTime(20, 0);
    pattern.durationMinutes = 10;
    weekly.MakeSeries(pattern);
    KitCalendarEvent daily = Item(3, QDateTime(QDate(2024, 6, 14), QTime(6, 0)));
    // The pattern object is reused after the weekly item has taken it, so MakeSeries must keep a
    // copy of its own. The weekday mask stays set here, and the daily series has to ignore it: it
    // still appears on Saturday.
    pattern.type = KitCalendarRecurrence::Daily;
    pattern.startDate = QDate(2024, 6, 14);
    pattern.startTime = QTime(6, 0);
    daily.MakeSeries(pattern);
    for (const KitCalendarEvent& e : {once, weekly, daily}) {
        int id = -1;
        ASSERT_TRUE(store.CreateEvent(e, &id));
        // An id given by the caller is kept; the lookups below depend on that.
        EXPECT_EQ(id, e.id);
    }
    // Keeps the order the store gives, which is not by start time: on 15 June item 1 at 08:30
    // comes before item 3 at 06:00.
    auto ids = [&](QDate day) {
        std::vector<int> out;
        for (const KitCalendarEvent& e : store.RetrieveDayEvents(day))
            out.push_back(e.id);
        return out;
    };
    // One day before the daily series starts, and not a weekday of the weekly one.
    EXPECT_EQ(ids(QDate(2024, 6, 13)), std::vector<int>{});          // Thursday
    EXPECT_EQ(ids(QDate(2024, 6, 15)), (std::vector<int>{1, 3}));    // Saturday
    EXPECT_EQ(ids(QDate(2024, 6, 17)), (std::vector<int>{2, 3}));    // Monday
    EXPECT_EQ(ids(QDate(1999, 12, 27)), std::vector<int>{});         // a Monday before the start
    const std::vector<KitCalendarEvent> monday = store.RetrieveDayEvents(QDate(2024, 6, 17));
    // The weekly item comes first. An occurrence carries the id of its series, but the date asked
    // for, with the time and length taken from the pattern.
    EXPECT_EQ(monday[0].state, KitCalendarEvent::Occurrence);
    EXPECT_EQ(monday[0].start, QDateTime(QDate(2024, 6, 17), QTime(20, 0)));
    EXPECT_EQ(monday[0].end, QDateTime(QDate(2024, 6, 17), QTime(20, 10)));

    // A new item without an id takes the next one; a taken id is refused.
    int id = -1;
    EXPECT_TRUE(store.CreateEvent(Item(-1, once.start), &id));
    EXPECT_EQ(id, 4);
    EXPECT_FALSE(store.CreateEvent(Item(2, once.start), &id));
    // Deleting the series item removes its occurrences with it, so Monday keeps only the daily
    // one.
    EXPECT_TRUE(store.DeleteEvent(weekly));
    EXPECT_EQ(ids(QDate(2024, 6, 17)), std::vector<int>{3});
}

// The widget gets the size, date and scroll position of MakeLayout, so the same pixel arithmetic
// holds. Item 7 runs from 09:00 to 10:00 and fills slots 2 and 3 of the visible grid.
class CalendarControlTest : public testing::Test {
protected:
    void SetUp() override
    {
        control.resize(758, kGridTop + 20 * kSlot);
        control.ShowDate(QDate(2025, 3, 5));
        control.ScrollToSlot(16);
        int id = -1;
        control.DataProvider()->CreateEvent(Item(7, QDateTime(QDate(2025, 3, 5), QTime(9, 0)), 60), &id);
        // Tests index Layout().Placed() right away, so the item has to reach the layout before
        // they start.
        control.Populate();
    }
    // Looks the item up in the current layout, so a point taken before a move or a repopulation
    // may no longer lie on it.
    QPoint Center(int id) const
    {
        for (const KitCalendarLayout::PlacedEvent& p : control.Layout().Placed())
            if (p.event.id == id)
                return p.rect.center();
        return {-1, -1};
    }

    KitCalendarControl control;
};

TEST_F(CalendarControlTest, PaintsItemsOverTheGrid)
{
    // grab() renders the widget into a pixmap without its being shown on screen.
    const QImage image = control.grab().toImage();
    const QPoint item = Center(7);
    // Stops the test here if the item was not placed, before Placed()[0] is read from an empty
    // list.
    ASSERT_NE(item, QPoint(-1, -1));
    EXPECT_EQ(image.pixelColor(item.x() + 60, item.y() + 10), QColor(0xD4, 0xE6, 0xFB));  // item fill
    const QRect item7 = control.Layout().Placed()[0].rect;
    EXPECT_EQ(image.pixelColor(item7.left() + 1, item.y()), QColor(0x2F, 0x6F, 0xBF));      // its bar
    // Slot 8 is 12:00, two hours after the item ends, and 10 pixels down is clear of the slot's
    // upper edge.
    EXPECT_EQ(image.pixelColor(300, kGridTop + 8 * kSlot + 10), QColor(Qt::white));         // an empty slot
    EXPECT_LT(qGray(image.pixel(400, 13)), 250);  // the header band is not white
}

TEST_F(CalendarControlTest, UpdateContextHoldsRepopulationUntilItCloses)
{
    int id = -1;
    {
        // The hold lasts as long as this object. Its destructor ends it at the closing brace, so
        // the inner block is part of what is tested.
        KitCalendarControl::UpdateContext hold(&control);
        control.DataProvider()->CreateEvent(Item(8, QDateTime(QDate(2025, 3, 5), QTime(12, 0))), &id);
        control.Populate();
        // Item 8 is already in the provider, but the held Populate has not carried it into the
        // layout.
        EXPECT_EQ(control.Layout().Placed().size(), 1u);
        EXPECT_TRUE(control.UpdatesHeld());
    }
    EXPECT_EQ(control.Layout().Placed().size(), 2u);
}

TEST_F(CalendarControlTest, DragsAskFirstAndMoveOnlyWhenAllowed)
{
    std::vector<int> asked;
    bool refuse = true;
    // A lambda connected without a context object is called directly, so *cancel is filled in
    // before the signal returns to the control. Both locals are captured by reference, which lets
    // the test change the answer between drags.
    QObject::connect(&control, &KitCalendarControl::BeforeEditOperation,
                     [&](int operation, const KitCalendarEvent&, bool* cancel) {
                         asked.push_back(operation);
                         *cancel = refuse;
                     });
    // Sends a short move before the long one, so the control sees the pointer leave the press
    // point gradually instead of only arriving at the target.
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(&control, Qt::LeftButton, {}, from);
        QTest::mouseMove(&control, from + QPoint(0, 8));
        QTest::mouseMove(&control, to);
        QTest::mouseRelease(&control, Qt::LeftButton, {}, to);
    };
    const QPoint from = Center(7);
    // The item's centre is the last pixel row of its first slot, 09:00, and the target lies in
    // slot 10: 08:00 plus ten half hours.
    const QPoint to(from.x(), kGridTop + 10 * kSlot + 5);  // 13:00
    drag(from, to);
    // The control asks once for the whole drag, although two moves were sent.
    EXPECT_EQ(asked, std::vector<int>{KitCalendarControl::EditDragMove});
    EXPECT_EQ(control.DataProvider()->ReadEvent(7)->start.time(), QTime(9, 0));

    refuse = false;
    drag(from, to);
    EXPECT_EQ(control.DataProvider()->ReadEvent(7)->start, QDateTime(QDate(2025, 3, 5), QTime(13, 0)));
    // Moving shifts the end along with the start.
    EXPECT_EQ(control.DataProvider()->ReadEvent(7)->DurationMinutes(), 60);

    // The lower edge resizes.
    refuse = true;
    // The rectangle is read again because the item now sits at 13:00. A press one pixel above its
    // bottom asks for a resize, where a press at the centre asked for a move.
    const QRect r = control.Layout().Placed()[0].rect;
    drag(QPoint(r.center().x(), r.bottom() - 1), QPoint(r.center().x(), r.bottom() + 3 * kSlot));
    EXPECT_EQ(asked.back(), KitCalendarControl::EditResizeEnd);
    EXPECT_EQ(control.DataProvider()->ReadEvent(7)->DurationMinutes(), 60);
}

TEST_F(CalendarControlTest, F2EditsTheSelectedSubjectInPlaceWhenAllowed)
{
    bool refuse = true;
    QObject::connect(&control, &KitCalendarControl::BeforeEditOperation,
                     [&](int operation, const KitCalendarEvent& event, bool* cancel) {
                         // This covers the click below as well: if selecting the item asked about
                         // some other operation, the check would fail.
                         EXPECT_EQ(operation, KitCalendarControl::EditSubjectByF2);
                         EXPECT_EQ(event.id, 7);
                         *cancel = refuse;
                     });
    control.show();
    QTest::mouseClick(&control, Qt::LeftButton, {}, Center(7));
    EXPECT_EQ(control.SelectedEventId(), 7);
    QTest::keyClick(&control, Qt::Key_F2);
    // A refused edit must not even create the line edit, since findChild would also find a hidden
    // one.
    EXPECT_EQ(control.findChild<QLineEdit*>(), nullptr);

    refuse = false;
    QTest::keyClick(&control, Qt::Key_F2);
    auto* editor = control.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Item 7"));
    editor->setText(QStringLiteral("Morning"));
    // The key goes to the editor, not the control. Committing must update both the provider and
    // the layout, as the test never calls Populate itself.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(control.DataProvider()->ReadEvent(7)->subject, QStringLiteral("Morning"));
    EXPECT_EQ(control.Layout().Placed()[0].event.subject, QStringLiteral("Morning"));
}

TEST_F(CalendarControlTest, FollowsTheCoupledDatePickerWithinItsRange)
{
    QCalendarWidget picker;
    // The range is set before the picker is attached, so attaching has to pass the limits on; the
    // last check reads the maximum back from the picker.
    control.SetDateRange(QDate(2000, 1, 1), QDate(2099, 12, 31));
    control.AttachDatePicker(&picker);
    // The coupling works in both directions: here the picker moves the control, and below ShowDate
    // moves the picker.
    picker.setSelectedDate(QDate(2024, 6, 15));
    EXPECT_EQ(control.Layout().Days(), std::vector<QDate>{QDate(2024, 6, 15)});
    // A date past the range is clamped to its last day instead of being refused.
    control.ShowDate(QDate(2150, 1, 1));
    EXPECT_EQ(control.ShownDate(), QDate(2099, 12, 31));
    EXPECT_EQ(picker.selectedDate(), QDate(2099, 12, 31));
    EXPECT_EQ(picker.maximumDate(), QDate(2099, 12, 31));
}

}  // namespace

// The day and week headers take the date format of the program's language (or the system's):
// Chinese dates read year, month, day, weekday; English ones keep theirs; a week's headers
// keep no piece of the year in any language.
TEST(CalendarHeaders, DatesFollowTheLanguagesOwnFormat)
{
    // A default-constructed QLocale is the current default, kept here to be restored at the end.
    const QLocale before;
    const QDate day(2026, 12, 16);
    // The text for a day shown alone, which keeps the year, and the shorter one for a week column,
    // which drops it.
    struct Case {
        QLocale locale;
        const char* single;
        const char* week;
    };
    const Case cases[] = {
        {QLocale(QLocale::Chinese, QLocale::China), "2026年12月16日星期三", "12月16日周三"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "Wednesday, 16 December 2026", "Wed, 16 Dec"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Wednesday, December 16, 2026", "Wed, Dec 16"},
        // The year and the words that join it go, wherever the language puts them.
        {QLocale(QLocale::Spanish, QLocale::Spain), "miércoles, 16 de diciembre de 2026", "mié, 16 de dic"},
        {QLocale(QLocale::Portuguese, QLocale::Portugal), "quarta-feira, 16 de dezembro de 2026", "quarta, 16 de dez."},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), "quarta-feira, 16 de dezembro de 2026", "qua., 16 de dez."},
        {QLocale(QLocale::Catalan, QLocale::Spain), "dimecres, 16 de desembre de 2026", "dc., 16 de des."},
        {QLocale(QLocale::Lithuanian, QLocale::Lithuania), "2026 m. gruodžio 16 d., trečiadienis", "gruod. 16 d., tr"},
        {QLocale(QLocale::Latvian, QLocale::Latvia), "trešdiena, 2026. gada 16. decembris", "trešd., 16. dec."},
        {QLocale(QLocale::Hungarian, QLocale::Hungary), "2026. december 16., szerda", "dec. 16., Sze"},
        {QLocale(QLocale::Russian, QLocale::Russia), "среда, 16 декабря 2026 г.", "ср, 16 дек."},
        {QLocale(QLocale::Turkish, QLocale::Turkey), "16 Aralık 2026 Çarşamba", "16 Ara Çar"},
        {QLocale(QLocale::Korean, QLocale::SouthKorea), "2026년 12월 16일 수요일", "12월 16일 수"},
        {QLocale(QLocale::Basque, QLocale::Spain), "2026(e)ko abenduakren 16(a), asteazkena", "abe.ren 16(a), az."},
    };
    for (const Case& c : cases) {
        // DayHeaderText takes no locale, so the language is switched through the process-wide
        // default.
        QLocale::setDefault(c.locale);
        EXPECT_EQ(KitCalendarControl::DayHeaderText(day, true).toStdString(), c.single) << c.locale.name().toStdString();
        EXPECT_EQ(KitCalendarControl::DayHeaderText(day, false).toStdString(), c.week) << c.locale.name().toStdString();
    }
    // Later tests in the same process would otherwise run in the last case's language. The checks
    // above are EXPECT, so a failed one does not skip this.
    QLocale::setDefault(before);
}

// The year taken out of date formats of every shape: first, last or in the middle, with the
// words and separators that join it, quoted text kept whole.
TEST(CalendarHeaders, YearLeavesAFormatWithWhatJoinsIt)
{
    // Only the text joined to the year goes: of two 'de' the one before yyyy is dropped, and 'm'.
    // goes while 'd'. stays. A doubled quote inside quoted text does not end it, so 'o''clock' is
    // removed in one piece. A format without a year comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"yyyy-MM-dd", "MM-dd"},
        {"dd.MM.yyyy", "dd.MM"},
        {"d/M/yy", "d/M"},
        {"dddd, d 'de' MMMM 'de' yyyy", "dddd, d 'de' MMMM"},
        {"yyyy 'm'. MMMM d 'd'., dddd", "MMMM d 'd'., dddd"},
        {"dddd, yyyy. 'gada' d. MMMM", "dddd, d. MMMM"},
        {"MMMM 'de' yyyy, dddd d", "MMMM, dddd d"},
        {"d MMMM yyyy dddd", "d MMMM dddd"},
        {"dddd d 'o''clock' yyyy", "dddd d"},
        {"d MMMM", "d MMMM"},
    };
    for (const auto& [format, expected] : cases)
        EXPECT_EQ(KitCalendarControl::DateFormatWithoutYear(QString::fromUtf8(format)).toStdString(), expected) << format;
}
