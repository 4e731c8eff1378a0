// Group 0x13: the lighting items, created and registered in chain order.
// The group has no header item; its chain starts with its first switch.
#include "itemcore/item_init.h"

// The chain is empty until its items exist; its first link then becomes the
// first item's initialiser.
ItemLink FirstLinkLighting() { return EndOfChain(); }
