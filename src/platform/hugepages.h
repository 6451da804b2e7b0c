#pragma once
// Asks the system to back a large buffer with huge pages where it can.
//
// Sending a buffer of many megabytes copies it into the socket page by page;
// with huge pages that copy walks far fewer page-table entries (on a virtual
// machine each walk is dear). Only whole aligned huge pages inside the buffer
// are affected, best done before the buffer is first written. Nothing happens
// where the system does not support it.

#include <cstddef>

void AdviseHugePages(void *AData, size_t ASize);
