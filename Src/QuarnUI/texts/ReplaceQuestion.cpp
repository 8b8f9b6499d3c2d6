/*
 * Builds the replace question from language texts. For a symbolic link it fills the two-%s link
 * template with the name and the link's target; otherwise it puts the name, the file-exists text
 * and the overwrite question on two lines.
 */
#include "ReplaceQuestion.h"

#include "LanguageReader.h"
#include "TextKeys.h"
#include "TextTemplate.h"

#include <QFileInfo>

QString ReplaceQuestion::Text(const LanguageReader& texts, const QString& name,
                              const QString& path) {
    const QFileInfo local(path);
    if (local.isSymLink()) {
        return TextTemplate::Fill(texts.GetText(QLatin1String(TextKeys::ERR_REPLACE_LINK)),
                                  {name, local.symLinkTarget()});
    }
    return name + u' ' + texts.GetText(QLatin1String(TextKeys::ERR_FILE_EXISTS)) + u'\n' +
           texts.GetText(QLatin1String(TextKeys::ERR_OWERWRITE));
}
