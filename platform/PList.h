// Ordered list of object pointers of the host's base library.
//
// The list never deletes what it holds: the objects' owners do. Copy and assignment
// copy the pointers. Indices start at 0; an index out of range is ignored by the
// modifiers and gives nullptr from GetAnObject.
#ifndef TESSALINE_PLIST_H
#define TESSALINE_PLIST_H

#include "TessalineExport.h"

#include <vector>

class TESSALINE_API PList {
public:
    PList();
    PList(const PList& other);
    PList& operator=(const PList& other);
    virtual ~PList();

    unsigned long Count() const;
    void* GetAnObject(unsigned long index) const;
    void AddAnObjectHead(void* object);
    void AddAnObjectTail(void* object);
    void AddAnObject(void* object, unsigned long index);   // object gets index (clamped to Count())
    void RemoveAnIdx(unsigned long index);
    void Clear();

private:
    std::vector<void*> itsObjects;
};

#endif
