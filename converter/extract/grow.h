#pragma once
/* Lists that grow in the C heap, for the C side of extraction. */

#include <stddef.h>
#include <stdlib.h>

/* Room for one more item of `size` bytes: the list, moved if it had to grow, or NULL when memory
   is short (the list is then unchanged). */
static inline void* tamsel_room_for_one_more(void* items, size_t count, size_t* capacity,
                                             size_t size) {
    if (count < *capacity) return items;
    size_t wanted = *capacity ? *capacity * 2 : 16;
    if (wanted > (size_t)-1 / size) return NULL;
    void* bigger = realloc(items, wanted * size);
    if (!bigger) return NULL;
    *capacity = wanted;
    return bigger;
}
