#pragma once

#include "export/wm_web_image_fetch.h"

// While alive, web pictures may also be fetched from this computer's
// loopback addresses, where the tests' servers listen: the fetcher asks
// only public addresses otherwise. Every fetcher made meanwhile, the
// editor's and the importers' included, follows it.
class LoopbackPictures
{
public:
    LoopbackPictures()
    {
        wm_WebImageFetch::set_address_policy(
            [](const QHostAddress &a) { return a.isLoopback() || wm_WebImageFetch::public_address(a); });
    }
    ~LoopbackPictures() { wm_WebImageFetch::set_address_policy(nullptr); }
    LoopbackPictures(const LoopbackPictures &) = delete;
    LoopbackPictures &operator=(const LoopbackPictures &) = delete;
};
