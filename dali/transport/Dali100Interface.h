#pragma once

#include <cstdint>

// The DALI bus transport: one forward frame per call; a query also reads the gear's
// answer and the interface's status (2 = answer received).
class Dali100Interface {
public:
    virtual ~Dali100Interface() = default;

    // 0, or 7 when the USB HID library cannot start.
    virtual int Init() = 0;
    // 0 opened, 6 cannot be opened (simulated transport: 11).
    virtual int Connect() = 0;
    virtual int Disconnect() = 0;
    // Whether the interface is attached (open or not).
    virtual bool IsPresent() = 0;
    // False when the interface refused the frame or failed the read (it was pulled);
    // a closed device does nothing and gives true.
    virtual bool Send(uint8_t address, uint8_t data) = 0;
    // Leaves answer and status as they were when nothing can be asked.
    virtual bool Query(uint8_t address, uint8_t data, uint8_t& answer, uint8_t& status) = 0;
    // Discards input waiting from the interface.
    virtual void Flush() = 0;
    // Whether an answer to an earlier query may still come: one went unanswered, or input
    // came that no query was waiting for, since the link was last known in step. Answers
    // name no query, so an answer heard meanwhile may be an earlier query's.
    virtual bool AnswersOwed() const { return false; }
    // A known answer came back: nothing earlier is still on its way.
    virtual void ClearOwed() {}
    // Whether the last Query read a report (a status of any value).
    virtual bool Reported() const { return false; }
    // Reads the next report without sending, waiting as a query does: 1 read, 0 none came,
    // -1 the interface failed.
    virtual int Await(uint8_t& answer, uint8_t& status) {
        (void)answer;
        (void)status;
        return 0;
    }
    // Answers dropped so far because they came after their query's wait.
    virtual int LateAnswers() const { return 0; }
};
