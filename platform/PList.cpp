/*
 * Forwards each list operation to a std::vector of raw pointers, testing or clamping a caller's
 * index first so that one past the end cannot reach outside the vector.
 */
#include "PList.h"

#include <algorithm>

PList::PList() = default;
PList::PList(const PList& other) = default;
PList& PList::operator=(const PList& other) = default;
PList::~PList() = default;

unsigned long PList::Count() const { return itsObjects.size(); }

void* PList::GetAnObject(unsigned long index) const
{
    return index < itsObjects.size() ? itsObjects[index] : nullptr;
}

void PList::AddAnObjectHead(void* object) { itsObjects.insert(itsObjects.begin(), object); }

void PList::AddAnObjectTail(void* object) { itsObjects.push_back(object); }

void PList::AddAnObject(void* object, unsigned long index)
{
    // Inserting beyond end() is undefined, hence the clamp: with 3 objects held, index 9 becomes 3
    // and appends.
    itsObjects.insert(itsObjects.begin() + std::min<unsigned long>(index, itsObjects.size()), object);
}

void PList::RemoveAnIdx(unsigned long index)
{
    if (index < itsObjects.size())
        itsObjects.erase(itsObjects.begin() + index);
}

void PList::Clear() { itsObjects.clear(); }
