#pragma once

#include <QByteArrayView>
#include <QString>

// The model to chat with, picked from the service's list of local models
// (the answer to GET /api/tags): the most recently modified one that can
// chat. The list does not say what a model can do, so embedding-only models
// are recognised by their BERT-family architecture or a name that says
// "embed"; a "capabilities" list, where an entry has one, decides instead.
struct LocalModelChoice
{
    enum class Result {
        chatModel,
        noChatModel,
        unreadable,
    };

    Result result = Result::unreadable;
    // The model's name as the service lists it, for chatModel.
    QString model;
    // Its modified_at as listed: a model pulled again is another model.
    QString modifiedAt;

    static LocalModelChoice fromTags(QByteArrayView json);
};
