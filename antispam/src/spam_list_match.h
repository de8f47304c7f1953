// Whether an incoming message matches an entry of a list.
#pragma once

#include "spam_list_store.h"

// The item is the message: its sender number, its text and typeMask AS_TYPE_SMS. A node counts
// when it shares a presence flag and a typeMask bit with the item; its number (a '?'/'*' pattern
// matched against the whole number, or for two phone numbers of more than 10 elements their
// last 10 elements, terminator included, or else the whole counted number) and its text (found
// anywhere in the item's text) must both match where the node has them.
bool MatchList(const CSpamListStore& store, const SpamListItem& item);

// True when every character before the terminator, within the counted length, is '+' or a
// digit; the first character may be anything.
bool IsPhoneNumber(const WCHAR* s, DWORD length);
