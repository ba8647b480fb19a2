#include "support/test_env.h"

#include "api/ks_ai_apis.h"
#include "config/env.h"
#include "shared/app_paths.h"
#include "shared/preferences.h"
#include "shared/secure_store.h"
#include "shared/singleton.h"

#include <QTest>

TestEnv::TestEnv() {
    singletons::resetAllForTests();
    KsAiApis::resetForTests();
    AppPaths::setSupportDirForTests(m_dir.path());
    Preferences::useFileForTests(m_dir.path() + QStringLiteral("/preferences.ini"));
    SecureStore::setInstance(std::make_unique<MemorySecureStore>());
}

TestEnv::~TestEnv() {
    m_standin.reset();
    KsAiApis::resetForTests();
    Env::setOverride("KS_BASE_URL", {});
    singletons::resetAllForTests();
    AppPaths::setSupportDirForTests({});
}

BackendStandin& TestEnv::standin() {
    if (!m_standin) {
        m_standin = std::make_unique<BackendStandin>();
        if (!m_standin->start())
            qFatal("stand-in could not listen");
        Env::setOverride("KS_BASE_URL", m_standin->baseUrl());
    }
    return *m_standin;
}
