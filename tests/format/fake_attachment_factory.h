#pragma once

#include "format/wm_markdown_renderer.h"

#include <gtest/gtest.h>

// Renders without the attachment store: image files have a pixel size only
// for the one key a test names.
class FakeAttachmentFactory : public wm_TextAttachmentFactory
{
public:
    QString sized_key;
    QSize size{640, 480};
    QSize image_file_size(const QString &key) override { return key == sized_key ? size : QSize(0, 0); }
};

class RendererFixture : public ::testing::Test
{
protected:
    void SetUp() override { wm_MarkdownRenderer::shared_renderer()->set_attachment_factory(&m_factory); }
    void TearDown() override { wm_MarkdownRenderer::shared_renderer()->set_attachment_factory(nullptr); }
    FakeAttachmentFactory m_factory;
};
