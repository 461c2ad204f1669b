// The pages the routes and the multi-column page's last column host, through their own headers.
#pragma once

#include "tessamir/profilez/chat_profiles_page.h"
#include "tessamir/settingz/log_viewer_pages.h"
#include "tessamir/settingz/settings_page.h"
#include "tessamir/devtoolz/test_page.h"
