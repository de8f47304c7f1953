// What a scan task offers the event routing: its reports from the scanning side. A task is known
// to the scanning side by its token (TokenKind::ScanTask), looked up on every event.
#pragma once

#include "zep/windows.h"

class CScanEventTarget {
public:
    // source -1: an event of the scanning side (code the event), or TASK_CONTINUE.
    virtual int OnEvent(int source, int code, WPARAM param, LPARAM value) = 0;

protected:
    ~CScanEventTarget() = default;
};
