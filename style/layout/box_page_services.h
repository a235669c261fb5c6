// The services of box_services.h that the engine's page answers: the
// metrics of its font records, the uses of its image records and the
// viewport's fixed-content flag.
//
// Does not: fill the slots whose owners have not landed (plug-in instances,
// marquee records and speeds, inline frames' sub-frame views and their
// validation); those stay empty and their
// features are built without them (objects and inline frames show their
// fallback content).
#pragma once

#include "style/layout/box_services.h"

// Fills the page's slots of the table (the others are left as they are).
void Lay_FillPageBoxServices(LayoutServices* services);
