// Ordered list of object pointers of the host's base library.
//
// The list never deletes what it holds: the objects' owners do. Copy and assignment
// copy the pointers. Indices start at 0; an index out of range is ignored by the
// modifiers and gives nullptr from GetAnObject.
#ifndef TESSALINE_PLIST_H
#define TESSALINE_PLIST_H

#include "TessalineExport.h"

#include <vector>

// A list of pointers it does not own (see the top of this file).
class TESSALINE_API PList {
public:
    PList();                                // empty
    PList(const PList& other);              // the same pointers, in the same order
    PList& operator=(const PList& other);   // the same pointers, in the same order
    virtual ~PList();                       // deletes none of the objects

    unsigned long Count() const;                           // the number of pointers held
    void* GetAnObject(unsigned long index) const;          // nullptr for an index out of range
    void AddAnObjectHead(void* object);                    // object gets index 0
    void AddAnObjectTail(void* object);                    // object gets index Count()
    void AddAnObject(void* object, unsigned long index);   // object gets index (clamped to Count())
    void RemoveAnIdx(unsigned long index);                 // the later ones move up by one
    void Clear();                                          // removes every pointer, deletes nothing

private:
    std::vector<void*> itsObjects;
};

#endif
