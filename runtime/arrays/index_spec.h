// Index specifications of generated code: which indexes of each dimension
// a slice selects ('S' one index, 'A' a list, 'W' the whole dimension),
// their construction from the pool, the selection odometer and printing.
#pragma once

#include "runtime/arrays/memory_pool.h"

struct index_spec_s {
    int ndims;
    size_element* dim_size;  // indexes selected per dimension ('S': 0, 'W': 1)
    char* index_type;
    size_element** index;  // 1-based index lists; null for the whole dimension
};

// 1 when the spec is valid; a null list whose size is not 1 is reported
// on standard error.
int index_spec_ok(const index_spec_s* s);

// Lists for a spec whose ndims and sizes are set: a list of that many ints
// for every dimension of size >= 1, a null list for the others.
void alloc_index_spec(index_spec_s* s);

// ndims := n, then n triples (int size, size_element* list, char type); the
// lists are taken as they are, not copied.
void create_index_spec(index_spec_s* dest, int nridx, ...);

// A new list of the n int arguments.
size_element* make_index_array(int nridx, ...);

// Advances index like an odometer over 0 .. size[k] - 1, last dimension
// fastest; 1 once every combination has been visited.
int next_index(int ndims, size_element* index, const size_element* size);

// "{v1,v2,...}" and a line end.
void print_size_array(int size, const size_element* arr);

// "[{1,3}, :, 2]" style, no line end.
void print_index_spec(const index_spec_s* spec);
