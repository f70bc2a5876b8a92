# Writes the header holding the SHA-256 of the image-export page package.
file(SHA256 ${ZIP} digest)
file(WRITE ${OUT}.tmp "#pragma once\n\n// Made by the build from the package it names; not edited by hand.\ninline constexpr char k_export_image_zip_sha256[] = \"${digest}\";\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
