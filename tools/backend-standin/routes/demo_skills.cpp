// Skills of the demo workspace that `scripts/run` starts with.

#include "routes/workspace_store.h"

namespace ks::inline standin {

// Appends three demo skills that differ in shape: one with front matter and attached files, one
// with a bare instruction, and one marked as not persisted. Each is built as a local value and
// appended when finished, so the order of the blocks is the order in the list. Existing skills are
// not checked, so a second call would add duplicates.
void WorkspaceStore::seedDemoSkills() {
    StandinSkill review;
    review.name = QStringLiteral("code-review");
    review.category = QStringLiteral("engineering");
    review.description = QStringLiteral("Review a change for bugs, risks and missing tests");
    // The front matter repeats the name, category and description set above; nothing derives one
    // from the other, so edit both together.
    review.instruction = QStringLiteral(
        "---\nname: code-review\ncategory: engineering\ndescription: \"Review a change for bugs, risks and "
        "missing tests\"\n---\n\n# Code review\n\nRead the diff **twice**: once for intent, once for "
        "detail.\n\n"
        "## Steps\n\n1. Summarise what the change does.\n2. List bugs, then risks, then style.\n"
        "3. Ask for a test for every fixed bug.\n\n> Be kind, be specific.\n\n"
        "| Severity | Meaning |\n|---|---|\n| high | must fix |\n| low | nice to have |\n\n"
        "Run `scripts/check.sh` before approving.\n");
    review.files[QStringLiteral("checklist.md")] =
        QStringLiteral("# Checklist\n\n- [x] Builds\n- [ ] Tests added\n- [ ] Docs updated\n");
    // Keys are relative paths with the folder included; the instruction above refers to this
    // script by the same path.
    review.files[QStringLiteral("scripts/check.sh")] =
        QStringLiteral("#!/bin/sh\nset -e\nfor f in \"$@\"; do\n  echo \"checking $f\"\ndone\n");
    review.files[QStringLiteral("assets/flow.png")] = QStringLiteral("(binary)");
    skills.push_back(review);

    StandinSkill release;
    release.name = QStringLiteral("release-notes");
    release.category = QStringLiteral("writing");
    release.description = QStringLiteral("Turn merged changes into release notes");
    release.instruction = QStringLiteral("Group the merged changes by area and write one line each.\n");
    skills.push_back(release);

    StandinSkill triage;
    triage.name = QStringLiteral("bug-triage");
    triage.category = QStringLiteral("engineering");
    triage.persisted = false;
    // No description is given, neither as a field nor in the front matter.
    triage.instruction = QStringLiteral("---\nname: bug-triage\ncategory: engineering\n---\n\nLabel, "
                                        "reproduce and rank new bug reports.\n");
    skills.push_back(triage);
}

} // namespace ks::inline standin
