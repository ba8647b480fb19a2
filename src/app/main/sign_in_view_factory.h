#pragma once

class AuthCubit;
class QWidget;

// The signed-out page of the sign-in gate: the sign-in screens over `auth`.
QWidget* makeSignInView(AuthCubit* auth, QWidget* parent);
