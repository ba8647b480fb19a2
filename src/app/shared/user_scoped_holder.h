#pragma once

// A state holder that keeps data of the signed-in user. The root view forgets that data
// when the user signs out or another user signs in, so one account never sees or continues
// another's work. Holders keep living; only their user data goes back to its start.
class UserScopedHolder {
public:
    virtual ~UserScopedHolder() = default;
    virtual void resetForUserChange() = 0;
};
