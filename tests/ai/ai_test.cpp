#include "ai/wm_ai.h"

#include <QVariantMap>
#include <gtest/gtest.h>

TEST(AiOutput, OnlyTheLastAssistantMessageIsProcessed)
{
    auto msg = [](const char *role, const char *content) {
        return QVariant(QVariantMap{{"role", role}, {"content", content}});
    };
    const QVariantList in{msg("user", "q1"), msg("assistant", "a1"), msg("user", "q2"), msg("assistant", "a2"),
                          msg("user", "q3")};
    const QVariantList out = wm_AI::process_cur_output_content(in, "chat");
    ASSERT_EQ(out.size(), in.size());
    for (qsizetype i = 0; i < in.size(); ++i)
        if (i != 3)
            EXPECT_EQ(out[i], in[i]) << i;
    EXPECT_EQ(out[3].toMap().value("content").toString(), wm_AI::process_output_text("a2", "chat"));
    EXPECT_EQ(wm_AI::process_cur_output_content({}, "chat"), QVariantList());
}
