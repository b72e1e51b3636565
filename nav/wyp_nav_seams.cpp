/*
 * Defines the navigation anchor refresh as a call that does nothing.
 */
#include "nav/wyp_nav_seams.h"

void goAI_RefreshNavigationAnchors() {}
