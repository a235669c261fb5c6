// Fitting a page's images to the view: after the view grew, every image
// record chooses its decode size again on its next step (a larger one
// restarts its decode; a smaller one keeps what it has).
#pragma once

struct PageObject;

// Clears the chosen decode size of every image record of the page.
void Paint_RefitPageImages(PageObject* page);
